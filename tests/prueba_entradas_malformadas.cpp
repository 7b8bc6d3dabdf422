// Malformed input files, one table: each case either gives exactly the records of a
// well-formed reference, completes with finite records, or stops with one "Error:" line naming
// the cause and appends nothing. Every run, whatever its case, keeps that contract.
#include "ayuda_ejecucion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ayuda::con_crlf;
using ayuda::ficheros_resultado;
using ayuda::lee_fichero;
using ayuda::lineas;

struct Ficheros {
    std::string caracteristicas;
    std::string coordenadas;
    std::string modelo;
};

const Ficheros &ejemplo() {
    static const Ficheros f{lee_fichero(fs::path(DIR_EJEMPLO) / "CARACTERISTICAS_ESTACION.txt"),
                            lee_fichero(fs::path(DIR_EJEMPLO) / "COORDENADAS_MODELO_SINTETICO.txt"),
                            lee_fichero(fs::path(DIR_EJEMPLO) / "Modelo_sintetico.txt")};
    return f;
}

// --- Text edits -------------------------------------------------------------------------------

std::string une(const std::vector<std::string> &ls) {
    std::string r;
    for (const std::string &l : ls)
        r += l + "\n";
    return r;
}

std::vector<std::string> campos(const std::string &linea) {
    std::vector<std::string> r;
    std::size_t inicio = 0;
    for (std::size_t fin; (fin = linea.find(';', inicio)) != std::string::npos; inicio = fin + 1)
        r.push_back(linea.substr(inicio, fin - inicio));
    if (inicio < linea.size())
        r.push_back(linea.substr(inicio));
    return r;
}

std::string une_campos(const std::vector<std::string> &cs) {
    std::string r;
    for (const std::string &c : cs)
        r += c + ";";
    return r;
}

std::string sin_salto_final(std::string texto) {
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r'))
        texto.pop_back();
    return texto;
}

// Field k (from 0) of line n (from 0) set to valor.
std::string con_campo(const std::string &texto, std::size_t n, std::size_t k,
                      const std::string &valor) {
    std::vector<std::string> ls = lineas(texto);
    std::vector<std::string> cs = campos(ls.at(n));
    cs.at(k) = valor;
    ls[n] = une_campos(cs);
    return une(ls);
}

// Every point name equal to de, in fields 1 and 2 of every line, becomes a.
std::string renombra(const std::string &texto, const std::string &de, const std::string &a) {
    std::vector<std::string> ls = lineas(texto);
    for (std::string &l : ls) {
        std::vector<std::string> cs = campos(l);
        for (std::size_t k = 0; k < 2 && k < cs.size(); ++k)
            if (cs[k] == de)
                cs[k] = a;
        l = une_campos(cs);
    }
    return une(ls);
}

// A leg observed the other way, line end included: the two names and each forward/reverse
// pair swapped.
std::string invertida(const std::string &linea) {
    const std::vector<std::string> c = campos(linea);
    return une_campos({c[1], c[0], c[3], c[2], c[5], c[4], c[7], c[6], c[9], c[8], c[11], c[10]}) +
           "\n";
}

// A line of the example, line end included, with other names and the observations of leg n.
std::string lado(const std::string &estacion, const std::string &visado, std::size_t n) {
    std::vector<std::string> c = campos(lineas(ejemplo().modelo).at(n));
    c.resize(12);
    c[0] = estacion;
    c[1] = visado;
    return une_campos(c) + "\n";
}

// --- Running a case ---------------------------------------------------------------------------

enum class Modo { tolvik, parvane_real };

// An earlier whole record for files of lines and of blocks alike.
const std::string previo = "registro previo\n\n";

struct Ejecutado {
    int codigo = 0;
    std::string error;
    std::map<std::string, std::string> anexado; // what the run added to each result file
    std::string consola;                        // without the elapsed-time line
};

Ejecutado corre(const Ficheros &f, Modo modo, const std::string &sufijo) {
    const fs::path dir = ayuda::directorio_limpio(sufijo);
    ayuda::escribe_fichero(dir / "CARACTERISTICAS_ESTACION.txt", f.caracteristicas);
    ayuda::escribe_fichero(dir / "COORDENADAS_MODELO_SINTETICO.txt", f.coordenadas);
    ayuda::escribe_fichero(dir / "Modelo_sintetico.txt", f.modelo);
    for (const std::string &r : ficheros_resultado())
        ayuda::escribe_fichero(dir / r, previo);

    const ayuda::Resultado r =
        modo == Modo::tolvik
            ? ayuda::ejecuta_en_proceso(configuracion_tolvik(), dir, "", {"7"})
            : ayuda::ejecuta_en_proceso(configuracion_parvane(), dir, "0\n2\n", {"7"});
    Ejecutado e{r.codigo, r.error, {}, r.salida};
    const std::size_t tiempo = e.consola.rfind("t= ");
    if (tiempo != std::string::npos)
        e.consola.erase(tiempo, e.consola.find('\n', tiempo) - tiempo);
    for (const std::string &nombre : ficheros_resultado()) {
        const std::string texto = lee_fichero(dir / nombre);
        EXPECT_EQ(texto.substr(0, previo.size()), previo) << nombre << " perdio su contenido";
        e.anexado[nombre] = texto.substr(std::min(previo.size(), texto.size()));
    }
    return e;
}

// The contract every run keeps, whatever its input.
void comprueba_contrato(const Ejecutado &e) {
    if (e.codigo == 1) {
        EXPECT_EQ(e.error.rfind("Error: ", 0), 0u) << e.error;
        EXPECT_EQ(e.error.find('\n'), e.error.size() - 1) << "una sola linea: " << e.error;
        for (const auto &[nombre, texto] : e.anexado)
            EXPECT_EQ(texto, "") << "una ejecucion fallida anadio a " << nombre;
        return;
    }
    ASSERT_EQ(e.codigo, 0) << e.error;
    EXPECT_EQ(e.error, "");
    for (const auto &[nombre, texto] : e.anexado) {
        ASSERT_FALSE(texto.empty()) << nombre;
        EXPECT_EQ(texto.back(), '\n') << nombre;
        std::istringstream s(texto);
        for (std::string linea; std::getline(s, linea);) {
            EXPECT_EQ(linea.find_first_not_of(" 0123456789.-"), std::string::npos)
                << nombre << ": " << linea;
            const char *p = linea.c_str();
            for (char *fin = nullptr;; p = fin) {
                const double v = std::strtod(p, &fin);
                if (fin == p)
                    break;
                EXPECT_TRUE(std::isfinite(v)) << nombre << ": " << linea;
            }
        }
    }
    EXPECT_EQ(e.anexado.at("Aceptada_denegada_angulos.txt").size(), 4u);
    EXPECT_EQ(e.anexado.at("Matriz_R_a.txt").substr(e.anexado.at("Matriz_R_a.txt").size() - 2),
              "\n\n");
}

enum class Esperado {
    igual_que_referencia, // same exit code, message and records as the reference files
    completa,             // exit 0 with finite records
    falla,                // exit 1, a message naming the cause, nothing appended
};

struct Caso {
    std::string nombre;
    std::function<void(Ficheros &)> cambia;
    Esperado esperado;
    std::function<void(Ficheros &)> referencia = nullptr; // none: the example as it is
    std::string causa = ""; // a word of the expected message, or all of it
    Modo modo = Modo::tolvik;
    bool misma_consola = false; // the console too, the elapsed time aside, as the reference's
};

// Field 5 of line 3 (altura_mira_directa of P4 -> P5) holding a text that is no number, or
// "-0", reads 0.
Caso altura_que_lee_cero(const char *nombre, std::string valor) {
    return {nombre, [valor](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 4, valor); },
            Esperado::igual_que_referencia,
            [](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 4, "0"); }};
}

// Each input file saved by other editors: a UTF-8 byte-order mark or lone CR line ends read as
// the plain file (a line of zeros before the data of the two small files, which the last line
// overrides, shows that a lone CR ends a line there too); UTF-16, with either byte-order mark or
// without one (its NUL bytes tell it), stops the run naming the file and the encoding.
std::vector<Caso> codificaciones() {
    struct Fichero {
        const char *nombre, *corto;
        std::string Ficheros::*texto;
        std::string previa; // a line the last one overrides
    };
    const std::string ceros = "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;\n";
    const Fichero ficheros[] = {
        {"CARACTERISTICAS_ESTACION.txt", "caracteristicas", &Ficheros::caracteristicas, ceros},
        {"COORDENADAS_MODELO_SINTETICO.txt", "coordenadas", &Ficheros::coordenadas, ceros},
        {"Modelo_sintetico.txt", "modelo", &Ficheros::modelo, ""},
    };
    struct Forma {
        const char *nombre;
        ayuda::Utf16 forma;
        const char *codificacion;
    };
    const Forma formas[] = {
        {"utf16_le", ayuda::Utf16::le_con_marca, "UTF-16 LE"},
        {"utf16_be", ayuda::Utf16::be_con_marca, "UTF-16 BE"},
        {"utf16_sin_marca", ayuda::Utf16::le_sin_marca, "UTF-16 (tiene bytes nulos)"},
    };
    std::vector<Caso> r;
    for (const Fichero &f : ficheros) {
        const auto texto = f.texto;
        r.push_back({std::string("marca_utf8_en_") + f.corto,
                     [texto](Ficheros &fs) { fs.*texto = "\xEF\xBB\xBF" + fs.*texto; },
                     Esperado::igual_que_referencia, nullptr, "", Modo::parvane_real, true});
        r.push_back({std::string("solo_cr_en_") + f.corto,
                     [texto, previa = f.previa](Ficheros &fs) {
                         fs.*texto = ayuda::con_cr(previa + fs.*texto);
                     },
                     Esperado::igual_que_referencia, nullptr, "", Modo::tolvik, true});
        for (const Forma &forma : formas) {
            const ayuda::Utf16 u = forma.forma;
            r.push_back({std::string(forma.nombre) + "_en_" + f.corto,
                         [texto, u](Ficheros &fs) { fs.*texto = ayuda::en_utf16(fs.*texto, u); },
                         Esperado::falla, nullptr,
                         std::string("Error: el fichero ") + f.nombre + " esta codificado en " +
                             forma.codificacion + "; guardelo como texto UTF-8 o ASCII\n"});
        }
    }
    r.push_back({"marca_utf8_y_solo_cr_en_los_tres_en_modo_real",
                 [](Ficheros &f) {
                     for (std::string *t : {&f.caracteristicas, &f.coordenadas, &f.modelo})
                         *t = "\xEF\xBB\xBF" + ayuda::con_cr(*t);
                 },
                 Esperado::igual_que_referencia, nullptr, "", Modo::parvane_real, true});
    return r;
}

std::vector<Caso> casos() {
    std::vector<Caso> r = codificaciones();
    std::vector<Caso> resto = {
        // Line ends, blank lines, long lines.
        {"crlf_en_los_tres_ficheros",
         [](Ficheros &f) {
             f.caracteristicas = con_crlf(f.caracteristicas);
             f.coordenadas = con_crlf(f.coordenadas);
             f.modelo = con_crlf(f.modelo);
         },
         Esperado::igual_que_referencia},
        {"crlf_sin_salto_final",
         [](Ficheros &f) {
             f.caracteristicas = sin_salto_final(con_crlf(f.caracteristicas));
             f.coordenadas = sin_salto_final(con_crlf(f.coordenadas));
             f.modelo = sin_salto_final(con_crlf(f.modelo));
         },
         Esperado::igual_que_referencia},
        {"sin_salto_de_linea_final",
         [](Ficheros &f) {
             f.caracteristicas = sin_salto_final(f.caracteristicas);
             f.coordenadas = sin_salto_final(f.coordenadas);
             f.modelo = sin_salto_final(f.modelo);
         },
         Esperado::igual_que_referencia},
        {"lineas_en_blanco_y_de_espacios",
         [](Ficheros &f) {
             f.caracteristicas = "\n \t\n" + f.caracteristicas + "\n   \n";
             f.coordenadas = "\r\n" + f.coordenadas + " \r\n\n";
             std::vector<std::string> ls = lineas(f.modelo);
             ls.insert(ls.begin() + 4, "\t \t");
             ls.insert(ls.begin() + 2, "");
             ls.insert(ls.begin(), "  ");
             ls.push_back("");
             ls.push_back(" \r");
             f.modelo = une(ls);
         },
         Esperado::igual_que_referencia},
        {"linea_de_10000_caracteres",
         // A thirteenth field after the first line is never read.
         [](Ficheros &f) {
             std::vector<std::string> ls = lineas(f.modelo);
             ls[4] += std::string(10000 - ls[4].size(), 'x') + ";";
             f.modelo = une(ls);
         },
         Esperado::igual_que_referencia},
        {"10000_blancos_ante_un_numero",
         [](Ficheros &f) {
             f.modelo = con_campo(f.modelo, 3, 2, std::string(10000, ' ') + "1.57");
         },
         Esperado::igual_que_referencia},
        {"numero_de_10000_cifras",
         [](Ficheros &f) {
             f.caracteristicas = con_campo(f.caracteristicas, 0, 0, "30." + std::string(9997, '0'));
         },
         Esperado::igual_que_referencia},

        // Point names are texts as cut: any bytes, any length.
        {"nombres_con_blancos",
         [](Ficheros &f) { f.modelo = renombra(renombra(f.modelo, "P3", "P 3"), "P7", " P7 "); },
         Esperado::igual_que_referencia},
        {"nombres_con_bytes_no_ascii",
         [](Ficheros &f) {
             f.modelo = renombra(f.modelo, "P4",
                                 "P\xc3\xb1"
                                 "4");
             f.modelo = renombra(f.modelo, "P5", "\xff\xfe\x80");
             f.modelo = renombra(f.modelo, "P6", "\x01\x7f");
         },
         Esperado::igual_que_referencia},
        {"nombre_de_10000_caracteres",
         [](Ficheros &f) { f.modelo = renombra(f.modelo, "P8", std::string(10000, 'N')); },
         Esperado::igual_que_referencia},
        {"nombre_del_punto_base_con_blancos_y_no_ascii",
         [](Ficheros &f) { f.modelo = renombra(f.modelo, "P1", " base \xe2\x82\xac "); },
         Esperado::igual_que_referencia},

        // Fields that are no number read 0.
        altura_que_lee_cero("campo_de_letras", "abc"),
        altura_que_lee_cero("campo_vacio", ""),
        altura_que_lee_cero("campo_de_blancos", "   "),
        altura_que_lee_cero("campo_nan", "nan"),
        altura_que_lee_cero("campo_inf", "inf"),
        altura_que_lee_cero("campo_hexadecimal", "0x1.8p1"),
        altura_que_lee_cero("campo_menos_cero", "-0"),
        altura_que_lee_cero("campo_solo_signo_y_punto", "-."),
        {"letras_en_la_altura_del_punto_base",
         [](Ficheros &f) { f.coordenadas = con_campo(f.coordenadas, 0, 6, "cota"); },
         Esperado::igual_que_referencia,
         [](Ficheros &f) { f.coordenadas = con_campo(f.coordenadas, 0, 6, "0"); }},
        {"distancia_de_letras", [](Ficheros &f) { f.modelo = con_campo(f.modelo, 5, 10, "DG"); },
         Esperado::igual_que_referencia,
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 5, 10, "0"); }},

        // Out-of-range numbers: infinity reaches the adjustment, which refuses it.
        {"1e999_en_una_altura", [](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 4, "1e999"); },
         Esperado::falla, nullptr, "finito"},
        {"1e999_en_una_distancia",
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 6, 10, "1e999"); }, Esperado::falla,
         nullptr, "finito"},
        {"menos_1e999_en_una_lectura_horizontal",
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 2, 6, "-1e999"); }, Esperado::falla,
         nullptr, "finito"},
        {"1e999_en_el_acimut_inicial",
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 0, 12, "1e999"); }, Esperado::falla,
         nullptr, "finito"},
        // A number too large to be finite is refused in every input file, whatever the mode.
        {"1e999_en_la_constante_del_distanciometro_en_modo_test",
         [](Ficheros &f) { f.caracteristicas = con_campo(f.caracteristicas, 0, 5, "1e999"); },
         Esperado::falla, nullptr,
         "campo 6 de la linea 1 del fichero CARACTERISTICAS_ESTACION.txt"},
        {"1e999_en_la_constante_del_distanciometro_en_modo_real",
         [](Ficheros &f) { f.caracteristicas = con_campo(f.caracteristicas, 0, 5, "1e999"); },
         Esperado::falla, nullptr, "no es un numero finito", Modo::parvane_real},
        {"menos_1e999_en_la_altura_del_punto_base",
         [](Ficheros &f) { f.coordenadas = con_campo(f.coordenadas, 0, 6, "-1e999"); },
         Esperado::falla, nullptr,
         "campo 7 de la linea 1 del fichero COORDENADAS_MODELO_SINTETICO.txt"},

        // A fixed point off the globe stops the run before anything is written.
        {"latitud_del_punto_1_fuera_de_rango",
         [](Ficheros &f) { f.coordenadas = con_campo(f.coordenadas, 0, 0, "90"); }, Esperado::falla,
         nullptr,
         "Error: la latitud del punto 1 de la linea 1 del fichero "
         "COORDENADAS_MODELO_SINTETICO.txt vale 90.40342933333334 grados, fuera de [-90, 90]\n"},
        {"longitud_del_punto_2_fuera_de_rango_en_modo_real",
         [](Ficheros &f) { f.coordenadas = con_campo(f.coordenadas, 0, 10, "-180"); },
         Esperado::falla, nullptr,
         "la longitud del punto 2 de la linea 1 del fichero COORDENADAS_MODELO_SINTETICO.txt",
         Modo::parvane_real},
        {"latitud_del_punto_2_en_el_limite",
         [](Ficheros &f) {
             f.coordenadas =
                 con_campo(con_campo(con_campo(f.coordenadas, 0, 7, "-90"), 0, 8, "0"), 0, 9, "0");
         },
         Esperado::completa},

        // Missing fields are empty and read 0.
        {"campos_que_faltan_en_una_lectura",
         [](Ficheros &f) {
             std::vector<std::string> ls = lineas(f.modelo);
             ls[3] = "P4;P5;1.57;1.58;1.59;1.73;";
             f.modelo = une(ls);
         },
         Esperado::igual_que_referencia,
         [](Ficheros &f) {
             std::vector<std::string> ls = lineas(f.modelo);
             ls[3] = "P4;P5;1.57;1.58;1.59;1.73;0;0;0;0;0;0;";
             f.modelo = une(ls);
         }},
        {"campos_que_faltan_en_las_caracteristicas",
         [](Ficheros &f) { f.caracteristicas = "30;20;2\n"; }, Esperado::igual_que_referencia,
         [](Ficheros &f) { f.caracteristicas = "30;20;2;0;0;0;0;\n"; }},
        {"campos_que_faltan_en_las_coordenadas",
         [](Ficheros &f) {
             f.coordenadas = une_campos({"40", "24", "12.345600", "-3", "-42"});
         },
         Esperado::igual_que_referencia,
         [](Ficheros &f) {
             f.coordenadas = une_campos({"40", "24", "12.345600", "-3", "-42", "0", "0", "0", "0",
                                         "0", "0", "0", "0", "0", "0"});
         }},
        {"acimut_inicial_que_falta",
         [](Ficheros &f) {
             std::vector<std::string> cs = campos(lineas(f.modelo)[0]);
             cs.resize(12);
             std::vector<std::string> ls = lineas(f.modelo);
             ls[0] = une_campos(cs);
             f.modelo = une(ls);
         },
         Esperado::igual_que_referencia,
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 0, 12, "0"); }},

        // Degenerate observations: test mode perturbs them off the singular values; in real
        // mode a zero distance or a zenith angle of 0 divides zero by zero.
        {"distancia_cero", [](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 10, "0"); },
         Esperado::completa},
        {"cenital_cero", [](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 8, "0"); },
         Esperado::completa},
        {"cenital_200", [](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 8, "200"); },
         Esperado::completa},
        {"distancia_cero_en_modo_real",
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 10, "0"); }, Esperado::falla, nullptr,
         "finito", Modo::parvane_real},
        {"cenital_cero_en_modo_real",
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 8, "0"); }, Esperado::falla, nullptr,
         "finito", Modo::parvane_real},
        {"cenital_200_en_modo_real",
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 3, 8, "200"); }, Esperado::completa,
         nullptr, "", Modo::parvane_real},

        // Ring structure.
        {"anillo_que_nunca_se_cierra",
         [](Ficheros &f) {
             std::vector<std::string> ls = lineas(f.modelo);
             ls.pop_back();
             f.modelo = une(ls);
         },
         Esperado::falla, nullptr, "anillo"},
        {"ultimo_lado_hacia_otro_punto",
         [](Ficheros &f) {
             std::vector<std::string> ls = lineas(f.modelo);
             ls.pop_back();
             f.modelo = une(ls) + lado("P10", "P11", 9);
         },
         Esperado::falla, nullptr, "anillo"},
        {"lineas_tras_el_ultimo_anillo_se_descartan",
         [](Ficheros &f) { f.modelo += lado("P3", "Q1", 2) + lado("Q1", "Q2", 3); },
         Esperado::igual_que_referencia},
        // No stored X1->P3 nor leg ending at X1: P3->X1 keeps both ends at 0; A divides by 0.
        {"anillo_posterior_con_un_primer_lado_desconocido",
         [](Ficheros &f) {
             f.modelo += lado("P3", "X1", 2) + lado("X1", "P5", 3) + lado("P5", "P3", 4);
         },
         Esperado::falla, nullptr, "la matriz normal tiene elementos que no son numeros finitos"},
        // X1 and X2 were never reached: both ends of X1->X2 stay at 0, as above.
        {"anillo_posterior_entre_puntos_nuevos",
         [](Ficheros &f) { f.modelo += lado("X1", "X2", 2) + lado("X2", "X1", 3); },
         Esperado::falla, nullptr, "la matriz normal tiene elementos que no son numeros finitos"},
        {"anillo_posterior_que_empieza_por_un_lado_invertido",
         [](Ficheros &f) {
             const std::vector<std::string> ls = lineas(f.modelo);
             f.modelo += invertida(ls[4]) + lado("P5", "X1", 6) + lado("X1", "P6", 7);
         },
         Esperado::completa},
        {"mas_incognitas_que_observaciones",
         [](Ficheros &f) {
             f.modelo = lineas(f.modelo)[0] + "\n" + lado("X1", "X2", 1) + lado("X3", "X4", 2) +
                        lado("X5", "P1", 3);
         },
         Esperado::falla, nullptr, "redundancia"},
        // Test-mode noise moves the zero distance of P3->P3 off 0, so no row divides by 0.
        {"mismo_punto_dos_veces_seguidas",
         [](Ficheros &f) {
             std::vector<std::string> ls = lineas(f.modelo);
             ls.insert(ls.begin() + 2, "P3;P3;1.5;1.5;1.5;1.5;0;0;100;100;0;0;");
             f.modelo = une(ls);
         },
         Esperado::completa},
        {"mismo_punto_dos_veces_en_el_primer_lado",
         [](Ficheros &f) { f.modelo = con_campo(f.modelo, 0, 1, "P1"); }, Esperado::falla, nullptr,
         "dos lados"},
        // Noise moves its distance off 0; station 0 (no stored reverse), target P3: length not 0.
        {"anillo_de_un_solo_lado_tras_el_primero",
         [](Ficheros &f) { f.modelo += "P3;P3;1.5;1.5;1.5;1.5;0;0;100;100;0;0;\n"; },
         Esperado::completa},

        // Empty files: zeros everywhere; no observation file content means no ring.
        {"modelo_vacio", [](Ficheros &f) { f.modelo = ""; }, Esperado::falla, nullptr, "anillo"},
        {"modelo_solo_con_blancos", [](Ficheros &f) { f.modelo = "\n \n\t\r\n"; }, Esperado::falla,
         nullptr, "anillo"},
        // Magnification 0 makes the direction precisions infinite; test mode replaces them.
        {"caracteristicas_vacias", [](Ficheros &f) { f.caracteristicas = ""; }, Esperado::completa},
        // Both fixed points fall on one UTM point, but leg 0 of ring 0 gives no row.
        {"coordenadas_vacias", [](Ficheros &f) { f.coordenadas = ""; }, Esperado::completa},

        // Ten thousand lines: the example's ring, then a ring that never closes; its lines are
        // read and perturbed after the stored ones, so the records do not change.
        {"diez_mil_lineas_con_un_anillo_abierto",
         [](Ficheros &f) {
             std::string extra;
             for (int k = 0; k < 9990; ++k)
                 extra += lado("Q" + std::to_string(k), "Q" + std::to_string(k + 1),
                               static_cast<std::size_t>(k % 10));
             f.modelo += extra;
         },
         Esperado::igual_que_referencia},
    };
    r.insert(r.end(), resto.begin(), resto.end());
    return r;
}

void PrintTo(const Caso &caso, std::ostream *os) {
    *os << caso.nombre;
}

class EntradaMalformada : public ::testing::TestWithParam<Caso> {};

TEST_P(EntradaMalformada, CumpleSuResultadoEsperado) {
    const Caso &caso = GetParam();
    Ficheros f = ejemplo();
    caso.cambia(f);
    const Ejecutado e = corre(f, caso.modo, "");
    comprueba_contrato(e);

    switch (caso.esperado) {
    case Esperado::igual_que_referencia: {
        Ficheros r = ejemplo();
        if (caso.referencia)
            caso.referencia(r);
        const Ejecutado ref = corre(r, caso.modo, ".referencia");
        EXPECT_EQ(e.codigo, ref.codigo);
        EXPECT_EQ(e.error, ref.error);
        if (caso.misma_consola) {
            EXPECT_EQ(e.consola, ref.consola);
        }
        for (const std::string &nombre : ficheros_resultado())
            EXPECT_EQ(e.anexado.at(nombre), ref.anexado.at(nombre)) << nombre;
        if (!caso.referencia) {
            EXPECT_EQ(ref.codigo, 0) << "el ejemplo debe completarse: " << ref.error;
        }
        break;
    }
    case Esperado::completa:
        EXPECT_EQ(e.codigo, 0) << e.error;
        break;
    case Esperado::falla:
        EXPECT_EQ(e.codigo, 1);
        EXPECT_NE(e.error.find(caso.causa), std::string::npos)
            << "se esperaba la causa \"" << caso.causa << "\" en: " << e.error;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Tabla, EntradaMalformada, ::testing::ValuesIn(casos()),
                         [](const ::testing::TestParamInfo<Caso> &info) {
                             return std::string(info.param.nombre);
                         });

// Ten thousand lines that all count: the example's ring, then its reverse, then the ring again,
// each later ring starting with the reverse of a leg of the ring before (29997 rows, 24
// unknowns). tolvik as a process completes within a minute with one finite record; parvane,
// which would write P whole (7 GB as numbers), refuses the network at once.
TEST(DiezMilLineas, AnillosCerradosTerminanATiempo) {
    const fs::path dir = ayuda::directorio_limpio();
    const Ficheros &f = ejemplo();
    ayuda::escribe_fichero(dir / "CARACTERISTICAS_ESTACION.txt", f.caracteristicas);
    ayuda::escribe_fichero(dir / "COORDENADAS_MODELO_SINTETICO.txt", f.coordenadas);
    const std::vector<std::string> ida = lineas(f.modelo);
    std::string vuelta;
    for (auto l = ida.rbegin(); l != ida.rend(); ++l)
        vuelta += invertida(*l);
    std::string modelo = f.modelo;
    for (int anillo = 1; anillo < 1000; ++anillo)
        modelo += anillo % 2 == 1 ? vuelta : une(ida);
    ASSERT_EQ(lineas(modelo).size(), 10000u);
    ayuda::escribe_fichero(dir / "Modelo_sintetico.txt", modelo);

    const int codigo = ayuda::sistema(dir, std::string("timeout -s KILL 60 '") + BIN_TOLVIK +
                                               "' 7 >salida.txt 2>error.txt");
    ASSERT_NE(codigo, 128 + SIGKILL) << "tolvik no termina en 60 s con 10000 lineas";
    EXPECT_EQ(codigo, 0) << lee_fichero(dir / "error.txt");
    const std::vector<ayuda::RegistroEjecucion> registros = ayuda::lee_registros(dir);
    ASSERT_EQ(registros.size(), 1u);
    EXPECT_EQ(lineas(registros[0].r_a).size() + lineas(registros[0].r_d).size(), 29997u);
    EXPECT_TRUE(std::isfinite(std::stod(registros[0].sigma))) << registros[0].sigma;

    for (const std::string &r : ficheros_resultado())
        fs::remove(dir / r);
    auto c = ayuda::corre(configuracion_parvane(), dir, "1\n2\n", {"7"});
    EXPECT_EQ(c->codigo, 1);
    EXPECT_EQ(c->error.str(), "Error: la red es demasiado grande: 29997 observaciones y 24 "
                              "incognitas no caben en 2 GiB de memoria\n");
    for (const std::string &r : ficheros_resultado())
        EXPECT_FALSE(fs::exists(dir / r)) << r;
    EXPECT_FALSE(fs::exists(dir / "Matriz_A.txt"));
}

} // namespace
