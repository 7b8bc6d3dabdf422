// Output files: the matrix file layout, files that cannot be written, and the run's five records
// appended whole or not at all, under a lock.
#include "anexo.hpp"
#include "ayuda_ejecucion.hpp"
#include "error.hpp"
#include "fichero_matriz.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ayuda::matriz_de;

// The layout by hand: one line per row, each element in its format, the field widening for
// values longer than nine characters.
TEST(FicheroMatriz, FormatoPorElementoYFilaPorLinea) {
    const Matriz m = matriz_de({{1.25, -3.0}, {123456.789, 0.0}, {-0.0004, 1e7}});
    struct Caso {
        const char *formato;
        const char *texto;
    };
    const Caso casos[] = {
        {" %9.1lf ", "       1.2       -3.0 \n  123456.8        0.0 \n      -0.0  10000000.0 \n"},
        {" %9.3lf ",
         "     1.250     -3.000 \n 123456.789      0.000 \n    -0.000  10000000.000 \n"},
        {" %9.5lf ",
         "   1.25000   -3.00000 \n 123456.78900    0.00000 \n  -0.00040  10000000.00000 \n"},
        {" %9.7lf ", " 1.2500000  -3.0000000 \n 123456.7890000  0.0000000 \n -0.0004000  "
                     "10000000.0000000 \n"},
        {" %9.3lf", "     1.250    -3.000\n 123456.789     0.000\n    -0.000 10000000.000\n"},
    };
    const fs::path dir = ayuda::directorio_limpio();
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.formato);
        EXPECT_EQ(texto_matriz(m, 0, 3, caso.formato), caso.texto);
        ayuda::escribe_fichero(dir / "m.txt", std::string(5000, 'x'));
        escribe_matriz(dir, "m.txt", m, caso.formato);
        EXPECT_EQ(ayuda::lee_fichero(dir / "m.txt"), caso.texto);
    }
    EXPECT_EQ(texto_matriz(m, 1, 2, " %9.3lf "), " 123456.789      0.000 \n");
    // A matrix without rows rewrites its file empty.
    escribe_matriz(dir, "m.txt", crea_matriz(0, 1), " %9.3lf");
    EXPECT_TRUE(fs::exists(dir / "m.txt"));
    EXPECT_EQ(ayuda::lee_fichero(dir / "m.txt"), "");
}

// A file that cannot be opened (a directory) or whose data cannot be flushed (/dev/full, the
// failure shows at the close) names the file.
TEST(FicheroMatriz, FicheroQueNoSePuedeEscribir) {
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::averia(dir / "directorio.txt", ayuda::Averia::directorio);
    ayuda::averia(dir / "lleno.txt", ayuda::Averia::disco_lleno);
    const Matriz m = matriz_de({{1, 2}, {3, 4}});
    for (const char *nombre : {"directorio.txt", "lleno.txt"}) {
        try {
            escribe_matriz(dir, nombre, m, " %9.3lf ");
            ADD_FAILURE() << nombre << ": no error";
        } catch (const ErrorEjecucion &e) {
            EXPECT_EQ(e.what(), std::string("Error: no se puede escribir el fichero ") + nombre);
        }
    }
}

const std::vector<Registro> registros_de_prueba() {
    return {{"Matriz_R_a.txt", "     1.000 \n\n", true},
            {"Matriz_R_d.txt", "     2.000 \n\n", true},
            {"Sigma.txt", "0.5000000\n"},
            {"Aceptada_denegada_angulos.txt", "  1\n"},
            {"TestChiCuadrado.txt", "     3.000\n"}};
}

std::map<std::string, std::string> lee_los_demas(const fs::path &dir, const std::string &excepto) {
    std::map<std::string, std::string> r;
    for (const std::string &f : ayuda::ficheros_resultado())
        if (f != excepto)
            r[f] = ayuda::lee_fichero(dir / f);
    return r;
}

std::string mensaje_de_anexo(const fs::path &dir) {
    try {
        anexa_registros(dir, registros_de_prueba());
    } catch (const ErrorEjecucion &e) {
        return e.what();
    }
    return "";
}

// A result file that is not a regular file stops the append before any byte, naming it; every
// other file keeps its content and the directory gains nothing.
TEST(AnexaRegistros, FicheroNoRegularNoAnexaNada) {
    for (const ayuda::Averia averia : {ayuda::Averia::directorio, ayuda::Averia::disco_lleno}) {
        for (const std::string &roto : ayuda::ficheros_resultado()) {
            SCOPED_TRACE(roto +
                         (averia == ayuda::Averia::directorio ? " directory" : " /dev/full"));
            const fs::path dir = ayuda::directorio_limpio();
            for (const std::string &f : ayuda::ficheros_resultado())
                ayuda::escribe_fichero(dir / f, "bloque anterior de " + f + "\n\n");
            ayuda::averia(dir / roto, averia);
            const auto antes = lee_los_demas(dir, roto);
            const auto nombres = ayuda::contenido(dir);
            EXPECT_EQ(mensaje_de_anexo(dir),
                      "Error: el fichero " + roto + " no es un fichero regular");
            EXPECT_EQ(lee_los_demas(dir, roto), antes);
            EXPECT_EQ(ayuda::contenido(dir), nombres);
        }
    }
}

// Without earlier files a failed append leaves no file behind.
TEST(AnexaRegistros, FalloSinFicherosPreviosNoDejaFicheros) {
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::averia(dir / "TestChiCuadrado.txt", ayuda::Averia::disco_lleno);
    EXPECT_THROW(anexa_registros(dir, registros_de_prueba()), ErrorEjecucion);
    EXPECT_EQ(ayuda::contenido(dir), std::set<std::string>{"TestChiCuadrado.txt"});
}

// A symbolic link to a regular file is appended through.
TEST(AnexaRegistros, EnlaceAFicheroRegular) {
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::escribe_fichero(dir / "sigmas_guardadas.txt", "0.1000000\n");
    fs::create_symlink("sigmas_guardadas.txt", dir / "Sigma.txt");
    EXPECT_EQ(mensaje_de_anexo(dir), "");
    EXPECT_TRUE(fs::is_symlink(dir / "Sigma.txt"));
    EXPECT_EQ(ayuda::lee_fichero(dir / "sigmas_guardadas.txt"), "0.1000000\n0.5000000\n");
}

// ---- The journal a killed append leaves, as the next append finds it ---------------------------

using Ficheros = std::array<std::optional<std::string>, 5>; // each result file's bytes, or absent
using Textos = std::array<std::string, 5>;

const std::string &nombre_de(std::size_t i) {
    return ayuda::ficheros_resultado()[i];
}

// A run's record in each of the five files; the one of Matriz_R_a.txt is longer than 8192 bytes,
// so that a kill can tear it at a page boundary.
Textos registro(int semilla) {
    Textos r;
    for (int i = 0; i < 700; ++i)
        r[0] += ayuda::formato_uno(" %9.3lf \n", semilla * 10 + i / 1000.0);
    r[0] += "\n";
    for (int i = 0; i < 3; ++i)
        r[1] += ayuda::formato_uno(" %9.3lf \n", -semilla - i / 8.0);
    r[1] += "\n";
    r[2] = ayuda::formato_uno("%9.7lf\n", semilla / 64.0);
    r[3] = "  1\n";
    r[4] = ayuda::formato_uno(" %9.3lf\n", semilla * 1.5);
    return r;
}

std::vector<Registro> registros_de(const Textos &t) {
    std::vector<Registro> r;
    for (std::size_t i = 0; i < t.size(); ++i)
        r.push_back({nombre_de(i), t[i], i < 2});
    return r;
}

// The five files after the runs of the seeds desde..hasta.
Ficheros serie(int desde, int hasta) {
    Ficheros f;
    f.fill(std::string());
    for (int k = desde; k <= hasta; ++k) {
        const Textos r = registro(k);
        for (std::size_t i = 0; i < f.size(); ++i)
            *f[i] += r[i];
    }
    return f;
}

Ficheros con(Ficheros f, std::size_t i, std::optional<std::string> texto) {
    f[i] = std::move(texto);
    return f;
}

Ficheros mas(Ficheros f, const Textos &t) {
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = f[i].value_or("") + t[i];
    return f;
}

// What a run appending registro to the files antes is left with when killed in file i after
// corte bytes of it: the files before hold the whole record, the later ones none (i == 5: all
// whole). The files it makes are all there, made before the first record byte.
Ficheros matada(const Ficheros &antes, const Textos &registro, std::size_t i, std::size_t corte) {
    Ficheros f;
    for (std::size_t k = 0; k < f.size(); ++k)
        f[k] = antes[k].value_or("") + (k < i    ? registro[k]
                                        : k == i ? registro[k].substr(0, corte)
                                                 : "");
    return f;
}

// A result file's line of a formato 3 journal: its length before the append, the bytes before it
// the journal keeps, the run's record, and whether the run makes the file.
struct LineaDiario {
    std::size_t longitud = 0;
    std::string cola, registro;
    bool creado = false;
};

std::array<LineaDiario, 5> lineas_diario(const Ficheros &antes, const Textos &registro) {
    std::array<LineaDiario, 5> l;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (!antes[i]) {
            l[i] = {0, "", registro[i], true};
            continue;
        }
        const std::string &a = *antes[i];
        l[i] = {a.size(), a.substr(a.size() - std::min<std::size_t>(a.size(), 512)), registro[i]};
    }
    return l;
}

std::string diario(const std::array<LineaDiario, 5> &lineas) {
    std::string t = ayuda::cabecera_diario;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const LineaDiario &l = lineas[i];
        t += std::to_string(l.longitud) + " " + std::to_string(l.cola.size()) + " " +
             std::to_string(l.registro.size()) + (l.creado ? " creado " : " existente ") +
             nombre_de(i) + "\n";
    }
    for (const LineaDiario &l : lineas)
        t += l.cola + l.registro;
    return t + "fin\n";
}

// The journal of a run appending registro to the files antes (absent ones made by it).
std::string diario(const Ficheros &antes, const Textos &registro) {
    return diario(lineas_diario(antes, registro));
}

// The journal with its line i (0: the first file's) replaced.
std::string con_linea(const std::string &diario, std::size_t i, const std::string &linea) {
    std::size_t inicio = diario.find('\n') + 1;
    for (std::size_t k = 0; k < i; ++k)
        inicio = diario.find('\n', inicio) + 1;
    return diario.substr(0, inicio) + linea + diario.substr(diario.find('\n', inicio));
}

// The message of a repair that would leave the counts apart, "{dir}" for the directory, with a
// line per file: cuenta() or no_existe().
std::string desalineados(const std::vector<std::string> &lineas) {
    std::string r = "Error: el fichero Anexo_en_curso.diario del directorio {dir} dejaria los "
                    "ficheros de resultados con distinto numero de registros; no se corta ni se "
                    "anota nada:";
    for (const std::string &l : lineas)
        r += l;
    return r;
}

// File i of the state f keeping n records in its first planeada bytes.
std::string cuenta(const Ficheros &f, std::size_t i, int n, std::size_t planeada,
                   bool parte = false) {
    std::string r = "\n  " + nombre_de(i) + ": " + std::to_string(n) + " registros" +
                    (parte ? " y parte de otro" : "") + " en " + std::to_string(planeada) +
                    " bytes";
    if (planeada != f[i]->size())
        r += " (ahora " + std::to_string(f[i]->size()) + ")";
    return r;
}

std::string no_existe(std::size_t i) {
    return "\n  " + nombre_de(i) + ": no existe";
}

// The message of an earlier format's journal the files do not show safe to repair, with a line
// per file: what the journal says of it (antes) and its length now.
std::string anterior(int formato, const std::vector<std::string> &antes, const Ficheros &ahora) {
    std::string r = "Error: el fichero Anexo_en_curso.diario del directorio {dir} es del formato " +
                    std::to_string(formato) +
                    ", anterior, y los ficheros de resultados no muestran que se pueda reparar "
                    "sin perder registros; se deja como esta (vease la reparacion a mano del "
                    "README):";
    for (std::size_t i = 0; i < ahora.size(); ++i)
        r += "\n  " + nombre_de(i) + ": " + antes[i] +
             (ahora[i] ? ", " + std::to_string(ahora[i]->size()) + " ahora"
                       : std::string(", no existe ahora"));
    return r;
}

// A file's bytes as compared: a long one by its length, its end and a hash.
std::string resumen(const std::string &t) {
    if (t.size() <= 80)
        return t;
    return std::to_string(t.size()) + " bytes ending \"" + t.substr(t.size() - 40) + "\" hash " +
           std::to_string(std::hash<std::string>{}(t));
}

// What a directory holds, below it too: each file's bytes, each link's target, each directory.
std::map<std::string, std::string> instantanea(const fs::path &dir) {
    std::map<std::string, std::string> r;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        const std::string nombre = fs::relative(e.path(), dir).string();
        if (e.is_symlink())
            r[nombre] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            r[nombre] = "<directory>";
        else
            r[nombre] = resumen(ayuda::lee_fichero(e.path()));
    }
    return r;
}

std::string error_de(const std::function<void()> &f) {
    try {
        f();
    } catch (const ErrorEjecucion &e) {
        return e.what();
    }
    return "";
}

// A killed append's journal as the next run finds it, with the five files made in place: by the
// killed run, or by a user copying files afterwards (the same bytes elsewhere are the same
// files). Each file holding the journal's bytes before its length and then part of the run's
// record is cut back (removed, when the run made it); the five must then hold as many whole
// records each, a file holding the whole record being cut or kept as that requires. Anything
// else stops the append with nothing changed and the journal kept. The check made before a run
// does any work throws the same and never changes anything.
TEST(AnexaRegistros, DiarioQueDejaUnaEjecucionMatada) {
    const Textos r4 = registro(4); // the killed run's record
    const Ficheros ninguno{}, s12 = serie(1, 2), s13 = serie(1, 3), s14 = serie(1, 4);
    const std::string d4 = diario(s13, r4), d4_primera = diario(ninguno, r4);
    const std::size_t cabecera = ayuda::cabecera_diario.size();
    // Where a journal's payload starts.
    const auto carga = [](const std::string &d) {
        std::size_t n = 0;
        for (int k = 0; k < 6; ++k)
            n = d.find('\n', n) + 1;
        return n;
    };
    const std::size_t tras_lineas = carga(d4);
    // A user's Matriz_R_d.txt of n blocks, none of them a run's.
    const auto bloques_ajenos = [](int n) {
        std::string t;
        for (int k = 1; k <= n; ++k)
            t += ayuda::formato_uno(" %9.3lf \n", k * 100.0) +
                 "     1.000 \n     2.000 \n     3.000 \n\n";
        return t;
    };
    const Textos nuevo = registro(50);

    struct Caso {
        std::string nombre;
        Ficheros antes;
        std::string diario;
        Ficheros reparados;   // after the repair, before the new record
        std::string error;    // when not empty, the repair stops; "{dir}" stands for the directory
        bool copiado = false; // the files and the journal made elsewhere, the directory copied
        bool enlace = false;  // Sigma.txt a symbolic link to guardadas/sigma.txt
    };
    std::vector<Caso> casos;
    const auto repara = [&](std::string nombre, Ficheros antes, std::string d, Ficheros reparados) {
        casos.push_back(
            {std::move(nombre), std::move(antes), std::move(d), std::move(reparados), ""});
    };
    const auto para = [&](std::string nombre, Ficheros antes, std::string d, std::string error) {
        casos.push_back({std::move(nombre), std::move(antes), std::move(d), {}, std::move(error)});
    };

    // Killed anywhere in the append, torn at page boundaries and between them, or between two
    // files (0 bytes; in the first file, also a stale journal whose repair already ran), or after
    // the last byte (file 5); over earlier records and in an empty directory.
    const std::vector<std::vector<std::size_t>> cortes = {
        {0, 1, 11, 12, 13, 511, 512, 4095, 4096, 4097, 8191, 8192, 8193, 8399, 8400},
        {0, 1, 12, 13, 36},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
        {0, 1, 2, 3},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    for (const bool primera : {false, true}) {
        const Ficheros &base = primera ? ninguno : s13;
        const std::string &d = primera ? d4_primera : d4;
        const std::string pre = primera ? "primera_" : "";
        for (std::size_t i = 0; i < cortes.size(); ++i)
            for (const std::size_t corte : cortes[i])
                repara(pre + "matada_en_" + nombre_de(i) + "_" + std::to_string(corte),
                       matada(base, r4, i, corte), d, base);
        // Every file holds the whole record and none settles the count: the record is kept.
        repara(pre + "matada_tras_el_ultimo_byte", matada(base, r4, 5, 0), d,
               matada(base, r4, 5, 0));
    }

    // Copies: the directory copied and run in the copy; files replaced by others.
    casos.push_back({"directorio_copiado", matada(s13, r4, 1, 20), d4, s13, "", true});
    casos.push_back(
        {"directorio_copiado_primera", matada(ninguno, r4, 2, 5), d4_primera, ninguno, "", true});
    repara("uno_sustituido_por_otro", con(matada(s13, r4, 2, 5), 1, bloques_ajenos(3)), d4,
           con(s13, 1, bloques_ajenos(3)));
    const Ficheros sustituido = con(matada(s13, r4, 2, 5), 1, bloques_ajenos(4));
    para("uno_sustituido_por_otro_de_mas_registros", sustituido, d4,
         desalineados({cuenta(sustituido, 0, 3, s13[0]->size()),
                       cuenta(sustituido, 1, 4, sustituido[1]->size()),
                       cuenta(sustituido, 2, 3, s13[2]->size()),
                       cuenta(sustituido, 3, 3, s13[3]->size()),
                       cuenta(sustituido, 4, 3, s13[4]->size())}));
    const Ficheros borrado = con(matada(s13, r4, 1, 20), 2, std::nullopt);
    para("uno_borrado", borrado, d4,
         desalineados({cuenta(borrado, 0, 3, s13[0]->size()), cuenta(borrado, 1, 3, s13[1]->size()),
                       no_existe(2), cuenta(borrado, 3, 3, s13[3]->size()),
                       cuenta(borrado, 4, 3, s13[4]->size())}));
    repara("sobrescritos_por_otra_serie_mas_larga", serie(11, 20), d4, serie(11, 20));
    repara("sobrescritos_por_la_misma_serie_mas_larga", serie(1, 10), d4, serie(1, 10));
    const Ficheros uno_largo = con(matada(s13, r4, 2, 5), 2, serie(1, 10)[2]);
    para("uno_sobrescrito_por_la_misma_serie_mas_larga", uno_largo, d4,
         desalineados(
             {cuenta(uno_largo, 0, 3, s13[0]->size()), cuenta(uno_largo, 1, 3, s13[1]->size()),
              cuenta(uno_largo, 2, 10, uno_largo[2]->size()),
              cuenta(uno_largo, 3, 3, s13[3]->size()), cuenta(uno_largo, 4, 3, s13[4]->size())}));
    repara("copiados_de_vuelta_mas_cortos", s12, d4, s12);
    const Ficheros mezcla = con(s12, 2, serie(1, 6)[2]);
    para(
        "copiados_de_vuelta_de_otra_longitud", mezcla, d4,
        desalineados({cuenta(mezcla, 0, 2, s12[0]->size()), cuenta(mezcla, 1, 2, s12[1]->size()),
                      cuenta(mezcla, 2, 6, mezcla[2]->size()), cuenta(mezcla, 3, 2, s12[3]->size()),
                      cuenta(mezcla, 4, 2, s12[4]->size())}));

    // Files the run made: removed while they hold part of its record, kept otherwise; a link
    // stays, the file it leads to goes.
    repara("creados_sustituidos_por_una_serie", s13, d4_primera, s13);
    const Ficheros creado_ajeno = con(matada(ninguno, r4, 3, 2), 2, s13[2]);
    para("creado_sustituido_por_una_serie", creado_ajeno, d4_primera,
         desalineados({cuenta(creado_ajeno, 0, 0, 0), cuenta(creado_ajeno, 1, 0, 0),
                       cuenta(creado_ajeno, 2, 3, s13[2]->size()), cuenta(creado_ajeno, 3, 0, 0),
                       cuenta(creado_ajeno, 4, 0, 0)}));
    repara("matada_al_crear_los_ficheros", {"", "", std::nullopt, std::nullopt, std::nullopt},
           d4_primera, ninguno);
    repara("primera_sin_ficheros", ninguno, d4_primera, ninguno);
    casos.push_back(
        {"creado_por_un_enlace", matada(ninguno, r4, 3, 2), d4_primera, ninguno, "", false, true});

    // "  1\n" repeats: the whole record in Aceptada_denegada_angulos.txt is cut or kept as the
    // others require.
    repara("repetido_los_demas_cortados",
           {*s13[0] + r4[0].substr(0, 100), *s13[1] + r4[1].substr(0, 5),
            *s13[2] + r4[2].substr(0, 3), *s13[3] + r4[3], *s13[4] + r4[4].substr(0, 4)},
           d4, s13);
    repara("repetido_los_demas_con_otro_registro", mas(s13, registro(7)), d4,
           mas(s13, registro(7)));
    repara("repetido_primera_los_demas_con_otro_registro", serie(5, 5), d4_primera, serie(5, 5));

    // A file that would end inside a record: one with another series before the bytes of the
    // run's record, and one ending with a line no run wrote.
    const Ficheros delante = con(s13, 0, *serie(11, 13)[0] + r4[0].substr(0, 100));
    para("otra_serie_delante_del_registro", delante, d4,
         desalineados({cuenta(delante, 0, 3, delante[0]->size(), true),
                       cuenta(delante, 1, 3, s13[1]->size()), cuenta(delante, 2, 3, s13[2]->size()),
                       cuenta(delante, 3, 3, s13[3]->size()),
                       cuenta(delante, 4, 3, s13[4]->size())}));
    const Ficheros roto = con(matada(s13, r4, 2, 5), 4, *s13[4] + "     9.9");
    para("uno_termina_dentro_de_un_registro", roto, d4,
         desalineados({cuenta(roto, 0, 3, s13[0]->size()), cuenta(roto, 1, 3, s13[1]->size()),
                       cuenta(roto, 2, 3, s13[2]->size()), cuenta(roto, 3, 3, s13[3]->size()),
                       cuenta(roto, 4, 3, roto[4]->size(), true)}));

    // A stale journal (restored from a backup) after more runs.
    repara("diario_viejo_tras_otras_ejecuciones", serie(1, 7), d4, serie(1, 7));

    // A journal cut short was written before any record byte: it goes and nothing is cut. Files
    // that have grown past a length it names by at most their record show it was cut
    // afterwards (an editor, a copy): damaged, nothing touched.
    const std::string danado = "Error: el fichero Anexo_en_curso.diario esta danado";
    const std::size_t primera_linea = d4.find('\n', cabecera) + 1;
    for (const std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{10}, cabecera - 1, cabecera, cabecera + 7,
          tras_lineas - 30, tras_lineas - 1, tras_lineas, tras_lineas + 300, tras_lineas + 4608,
          d4.size() - 4, d4.size() - 3, d4.size() - 1}) {
        repara("diario_cortado_en_" + std::to_string(n), s13, d4.substr(0, n), s13);
        if (n < primera_linea)
            repara("diario_cortado_y_crecidos_en_" + std::to_string(n), s14, d4.substr(0, n), s14);
        else
            para("diario_cortado_y_crecidos_en_" + std::to_string(n), s14, d4.substr(0, n), danado);
    }
    for (const std::size_t n :
         {cabecera, carga(d4_primera) - 1, carga(d4_primera) + 4096, d4_primera.size() - 1}) {
        repara("diario_cortado_primera_en_" + std::to_string(n), ninguno, d4_primera.substr(0, n),
               ninguno);
        if (n > cabecera)
            para("diario_cortado_primera_y_crecidos_en_" + std::to_string(n), serie(4, 4),
                 d4_primera.substr(0, n), danado);
    }

    // Damaged journals, and files of its name that are not journals.
    const std::string ajeno = "Error: el fichero Anexo_en_curso.diario del directorio {dir} no es "
                              "un diario de anexo; se deja como esta";
    const auto linea = [&](std::size_t i) {
        const std::string &a = *s13[i];
        return std::to_string(a.size()) + " " +
               std::to_string(std::min<std::size_t>(a.size(), 512)) + " " +
               std::to_string(r4[i].size()) + " existente " + nombre_de(i);
    };
    auto cola_mayor = lineas_diario(s13, r4), cola_larga = cola_mayor, creado_largo = cola_mayor;
    cola_mayor[2] = {5, *s13[2], r4[2]};
    cola_larga[0].cola = s13[0]->substr(s13[0]->size() - 513);
    creado_largo[3].creado = true;
    const std::pair<std::string, std::string> malos[] = {
        {"mas_largo", d4 + "\n"},
        {"fin_repetido", d4 + "fin\n"},
        {"sin_fin", d4.substr(0, d4.size() - 4) + "fix\n"},
        {"fichero_desconocido", con_linea(d4, 2, "30 30 10 existente Sigma2.txt")},
        {"desordenado", con_linea(con_linea(d4, 0, linea(1)), 1, linea(0))},
        {"repetido", con_linea(d4, 1, linea(0))},
        {"no_numerico", con_linea(d4, 2, "3O 30 10 existente Sigma.txt")},
        {"clase_desconocida", con_linea(d4, 2, "30 30 10 nuevo Sigma.txt")},
        {"falta_un_campo", con_linea(d4, 2, "30 10 existente Sigma.txt")},
        {"dos_espacios", con_linea(d4, 2, "30 30 10 existente  Sigma.txt")},
        {"cola_mayor_que_la_longitud", diario(cola_mayor)},
        {"cola_de_mas_de_512", diario(cola_larga)},
        {"creado_con_longitud", diario(creado_largo)},
        {"lineas_vacias", ayuda::cabecera_diario + std::string(70000, '\n')},
    };
    for (const auto &[nombre, d] : malos)
        para("danado_" + nombre, s14, d, danado);
    para("texto_del_usuario", s14, "notas de la serie\n", ajeno);
    para("solo_fin", s14, "fin\n", ajeno);
    para("formato_desconocido", s14, "Diario del anexo de parvane y tolvik, formato 4\n", ajeno);

    // Earlier formats: repaired when each file holds at most one record after its length, and
    // the counts agree; refused, naming each file, otherwise.
    const auto f1 = [&](const Ficheros &antes, bool fin) {
        std::string t;
        for (std::size_t i = 0; i < antes.size(); ++i)
            t += (antes[i] ? std::to_string(antes[i]->size()) : "ausente") + " " + nombre_de(i) +
                 "\n";
        return t + (fin ? "fin\n" : "");
    };
    // formato 2 names the files that existed, then "fin", then those the run made; none, a file
    // it did not reach.
    const auto f2 = [&](const std::array<const char *, 5> &clase, bool fin) {
        std::string t = "Diario del anexo de parvane y tolvik, formato 2\n", creados;
        for (std::size_t i = 0; i < clase.size(); ++i) {
            const std::string l = " 2049 131077 1718000000.123456789 " + nombre_de(i) + "\n";
            if (std::string(clase[i]) == "existente")
                t += std::to_string(s13[i]->size()) + l;
            else if (std::string(clase[i]) == "creado")
                creados += "creado" + l;
        }
        return fin ? t + "fin\n" + creados : t;
    };
    const auto antes_del_anexo = [&](std::size_t i) {
        return std::to_string(s13[i]->size()) + " bytes antes del anexo";
    };
    const std::vector<std::string> existian = {antes_del_anexo(0), antes_del_anexo(1),
                                               antes_del_anexo(2), antes_del_anexo(3),
                                               antes_del_anexo(4)};
    const std::array<const char *, 5> todos_existian = {"existente", "existente", "existente",
                                                        "existente", "existente"};
    repara("formato_1", matada(s13, r4, 2, 5), f1(s13, true), s13);
    repara("formato_1_primera", matada(ninguno, r4, 1, 7), f1(ninguno, true), ninguno);
    repara("formato_1_sin_fin", s14, f1(s13, false), s14);
    repara("formato_1_linea_cortada", s14, f1(s13, false).substr(0, 30), s14);
    // Whole, it names every file: one naming a single file would leave the others uncounted.
    para("formato_1_sin_todas_las_lineas", s14,
         std::to_string(s13[2]->size()) + " Sigma.txt\nfin\n", danado);
    para("formato_1_dos_registros", serie(1, 5), f1(s13, true), anterior(1, existian, serie(1, 5)));
    const Ficheros f1_distintos = con(matada(s13, r4, 0, 100), 2, s12[2]);
    para("formato_1_cuentas_distintas", f1_distintos, f1(s13, true),
         anterior(1, existian, f1_distintos));
    repara("formato_2", matada(s13, r4, 3, 1), f2(todos_existian, true), s13);
    repara("formato_2_primera", {r4[0], r4[1].substr(0, 10), "", std::nullopt, std::nullopt},
           f2({"creado", "creado", "creado", "", ""}, true), ninguno);
    // Without the bytes, a whole record after the length in every file settles nothing: kept.
    repara("formato_2_otro_registro_en_los_cinco", mas(s13, registro(7)), f2(todos_existian, true),
           mas(s13, registro(7)));
    // A file with no line was not appended to: its records stand, and the others' whole records
    // are kept to agree.
    repara("formato_2_uno_sin_linea", mas(s13, registro(7)),
           f2({"existente", "existente", "existente", "existente", ""}, true),
           mas(s13, registro(7)));
    repara("formato_2_sin_fin", s14, f2(todos_existian, false), s14);
    const Ficheros f2_dos = {serie(1, 5)[0], s13[1], r4[2].substr(0, 5), std::nullopt,
                             registro(1)[4]};
    para("formato_2_dos_registros", f2_dos, f2({"existente", "existente", "creado", "", ""}, true),
         anterior(2,
                  {antes_del_anexo(0), antes_del_anexo(1), "creado por la ejecucion interrumpida",
                   "no anotado", "no anotado"},
                  f2_dos));
    const Ficheros f2_distintos =
        con(con(matada(s13, r4, 0, 100), 2, *s13[2] + registro(7)[2]), 1, s12[1]);
    para("formato_2_cuentas_distintas", f2_distintos, f2(todos_existian, true),
         anterior(2, existian, f2_distintos));

    const std::vector<Registro> nuevos = registros_de(nuevo);
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const fs::path dir = ayuda::directorio_limpio();
        const fs::path origen = caso.copiado ? ayuda::directorio_limpio("_origen") : dir;
        if (caso.enlace) {
            fs::create_directory(origen / "guardadas");
            fs::create_symlink("guardadas/sigma.txt", origen / "Sigma.txt");
        }
        for (std::size_t i = 0; i < caso.antes.size(); ++i)
            if (caso.antes[i])
                ayuda::escribe_fichero(origen / nombre_de(i), *caso.antes[i]);
        ayuda::escribe_fichero(origen / "Anexo_en_curso.diario", caso.diario);
        const auto en_origen = instantanea(origen);
        if (caso.copiado)
            fs::copy(origen, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const auto antes = instantanea(dir);
        std::string error = caso.error;
        if (const std::size_t k = error.find("{dir}"); k != std::string::npos)
            error.replace(k, 5, dir.string());

        EXPECT_EQ(error_de([&] { comprueba_diario_pendiente(dir, nuevos); }), error);
        EXPECT_EQ(instantanea(dir), antes);
        EXPECT_EQ(error_de([&] { anexa_registros(dir, nuevos); }), error);
        auto esperada = antes;
        if (error.empty()) {
            esperada.erase("Anexo_en_curso.diario");
            for (std::size_t i = 0; i < nuevos.size(); ++i)
                esperada[caso.enlace && i == 2 ? "guardadas/sigma.txt" : nombre_de(i)] =
                    resumen(caso.reparados[i].value_or("") + nuevos[i].texto);
        }
        EXPECT_EQ(instantanea(dir), esperada);
        if (caso.copiado) {
            EXPECT_EQ(instantanea(origen), en_origen);
        }
    }
}

// A result file must end with a whole record before anything is appended: a line end, and for
// the residual files the empty line that closes a block.
TEST(AnexaRegistros, ColaIncompletaNoAnexaNada) {
    struct Caso {
        std::string fichero;
        std::string texto;
        bool entero;
    };
    const Caso casos[] = {
        {"Matriz_R_a.txt", "     1.000 \n\n", true},
        {"Matriz_R_a.txt", "\n", true}, // a block without rows
        {"Matriz_R_a.txt", "     1.000 \n", false},
        {"Matriz_R_a.txt", "     1.000 ", false},
        {"Matriz_R_d.txt", "     1.000 \n\n     2.0", false},
        {"Matriz_R_d.txt", "     1.000 \n\n     2.000 \n", false},
        {"Sigma.txt", "0.1000000\n", true},
        {"Sigma.txt", "0.1000000\n0.2", false},
        {"Aceptada_denegada_angulos.txt", "  1", false},
        {"TestChiCuadrado.txt", "\n", true},
        {"TestChiCuadrado.txt", "     3.000\n     4.000", false},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.fichero + " \"" + caso.texto + "\"");
        const fs::path dir = ayuda::directorio_limpio();
        ayuda::escribe_fichero(dir / caso.fichero, caso.texto);
        const std::string mensaje = mensaje_de_anexo(dir);
        if (caso.entero) {
            EXPECT_EQ(mensaje, "");
            for (const Registro &r : registros_de_prueba())
                if (r.fichero == caso.fichero) {
                    EXPECT_EQ(ayuda::lee_fichero(dir / r.fichero), caso.texto + r.texto);
                }
        } else {
            EXPECT_EQ(mensaje,
                      "Error: el fichero " + caso.fichero + " termina en un registro incompleto");
            EXPECT_EQ(ayuda::contenido(dir), std::set<std::string>{caso.fichero});
            EXPECT_EQ(ayuda::lee_fichero(dir / caso.fichero), caso.texto);
        }
    }
}

// A run holds an exclusive lock on the directory while it appends: while another holder keeps
// it, nothing is appended to any file; once it is released the whole record goes in.
TEST(AnexaRegistros, EsperaAlCerrojoDelDirectorio) {
    const fs::path dir = ayuda::directorio_limpio();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::atomic<bool> hecho{false};
    std::thread t([&] {
        anexa_registros(dir, registros_de_prueba());
        hecho = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(hecho.load());
    EXPECT_TRUE(ayuda::contenido(dir).empty());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    t.join();
    EXPECT_TRUE(hecho.load());
    for (const Registro &r : registros_de_prueba())
        EXPECT_EQ(ayuda::lee_fichero(dir / r.fichero), r.texto) << r.fichero;
    EXPECT_EQ(ayuda::contenido(dir).size(), registros_de_prueba().size());
}

} // namespace
