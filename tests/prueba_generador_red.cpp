// The network generator: the committed example is exactly what it writes, and the rings it
// writes close when the Lectura operations carry azimuths, coordinates and heights round them.
#include "ayuda_ejecucion.hpp"
#include "registros.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ayuda::ficheros_entrada;
using ayuda::lee_fichero;

std::vector<std::string> lineas_de(const fs::path &ruta) {
    std::ifstream f(ruta);
    std::vector<std::string> lineas;
    for (std::string linea; std::getline(f, linea);) {
        lineas.push_back(linea);
    }
    return lineas;
}

// The fields of a line, each the text before its ";".
std::vector<std::string> campos_de(const std::string &linea) {
    std::vector<std::string> campos;
    std::size_t inicio = 0;
    for (std::size_t fin = linea.find(';'); fin != std::string::npos;
         fin = linea.find(';', inicio)) {
        campos.push_back(linea.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    return campos;
}

double numero(const std::string &campo) {
    return std::strtod(campo.c_str(), nullptr);
}

// Runs the generator into a fresh scratch directory; returns its exit status.
int ejecuta_generador(const fs::path &directorio, const std::string &argumento) {
    fs::remove_all(directorio);
    const std::string orden = std::string("\"") + BIN_GENERADOR + "\" \"" + directorio.string() +
                              "\"" + (argumento.empty() ? "" : " " + argumento) +
                              " >/dev/null 2>&1";
    return std::system(orden.c_str());
}

fs::path temporal(const std::string &nombre) {
    return fs::path(DIR_TEMPORAL) / nombre;
}

struct Entrada {
    double latitud1 = 0, longitud1 = 0, latitud2 = 0, longitud2 = 0;
    double h1 = 0, h2 = 0, ondulacion = 0;
    std::vector<Lectura> lados;
};

Entrada lee_red(const fs::path &directorio) {
    Entrada en;
    const std::vector<std::string> coordenadas =
        lineas_de(directorio / "COORDENADAS_MODELO_SINTETICO.txt");
    EXPECT_EQ(coordenadas.size(), 1u);
    const std::vector<std::string> c = campos_de(coordenadas.at(0));
    EXPECT_EQ(c.size(), 15u);
    en.latitud1 = (numero(c.at(0)) + numero(c.at(1)) / 60.0) + numero(c.at(2)) / 3600.0;
    en.longitud1 = (numero(c.at(3)) + numero(c.at(4)) / 60.0) + numero(c.at(5)) / 3600.0;
    en.h1 = numero(c.at(6));
    en.latitud2 = (numero(c.at(7)) + numero(c.at(8)) / 60.0) + numero(c.at(9)) / 3600.0;
    en.longitud2 = (numero(c.at(10)) + numero(c.at(11)) / 60.0) + numero(c.at(12)) / 3600.0;
    en.h2 = numero(c.at(13));
    en.ondulacion = numero(c.at(14));

    const std::vector<std::string> lineas = lineas_de(directorio / "Modelo_sintetico.txt");
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        EXPECT_LE(lineas[i].size(), 98u) << "line " << i + 1;
        const std::vector<std::string> f = campos_de(lineas[i]);
        EXPECT_EQ(f.size(), i == 0 ? 13u : 12u) << "line " << i + 1;
        if (f.size() < 12) {
            continue;
        }
        Lectura l;
        l.estacion = f[0];
        l.punto_visado = f[1];
        l.altura_aparato_directa = numero(f[2]);
        l.altura_aparato_inversa = numero(f[3]);
        l.altura_mira_directa = numero(f[4]);
        l.altura_mira_inversa = numero(f[5]);
        l.hz_directa = numero(f[6]);
        l.hz_inversa = numero(f[7]);
        l.V_directa = numero(f[8]);
        l.V_inversa = numero(f[9]);
        l.DG_directa = numero(f[10]);
        l.DG_inversa = numero(f[11]);
        if (i == 0 && f.size() > 12) {
            l.acimut = numero(f[12]);
        }
        en.lados.push_back(l);
    }
    return en;
}

// WGS84 as the programs derive it.
Elipsoide wgs84(double latitud1, double latitud2) {
    const double pi = std::acos(-1.0);
    Elipsoide e;
    e.semieje_mayor = 6378137.0;
    e.aplanamiento = 0.0033528106647474805;
    const double a = e.semieje_mayor;
    const double f = e.aplanamiento;
    e.semieje_menor = a - (a * f);
    e.excentricidad = std::sqrt((2 - f) * f);
    e.segunda_excentricidad = std::sqrt((a * a - e.semieje_menor * e.semieje_menor) /
                                        (e.semieje_menor * e.semieje_menor));
    e.latitud_media = (latitud1 + latitud2) / 2;
    const double e2 = e.excentricidad * e.excentricidad;
    const double s = std::sin((pi * e.latitud_media) / 180);
    e.gran_normal = a / std::sqrt(1 - e2 * (s * s));
    return e;
}

// The ring chain: every leg reduced in order, then the closing entry and the closures.
void reduce_anillo(Anillo &a, const Elipsoide &el, double h1, double ondulacion) {
    const std::size_t n = a.lecturas.size();
    for (std::size_t j = 0; j < n; ++j) {
        Lectura &l = a.lecturas[j];
        if (j == 0) {
            const double xe = l.x_utm_estacion, ye = l.y_utm_estacion;
            l.asigna_coordenadas(xe, ye, l.x_utm_visado, l.y_utm_visado);
            l.reduce_distancia_directa(el);
            l.reduce_distancia_inversa(el);
            l.calcula_distancia_utm(xe, ye);
            l.calcula_contraacimut();
            l.asigna_coordenadas_utm(xe, ye, l.x_utm_visado, l.y_utm_visado);
            l.calcula_acimut_coordenadas(xe, ye);
            l.calcula_contraacimut_coordenadas();
            l.calcula_distancia_coordenadas(xe, ye);
            l.calcula_desniveles();
            l.asigna_cota_inicial(h1, ondulacion);
            l.calcula_desnivel_medio();
            l.calcula_cota(l.cota_inicial);
            continue;
        }
        const Lectura &p = a.lecturas[j - 1];
        l.calcula_distancia_reducida();
        l.transmite_acimut(p.hz_inversa, p.acimut);
        l.calcula_coordenadas(p.x_visado, p.y_visado);
        l.reduce_distancia_directa(el);
        l.reduce_distancia_inversa(el);
        l.calcula_distancia_utm(p.x_visado, p.y_visado);
        if (j + 1 == n) {
            l.orienta_contraacimut(a.lecturas[0].hz_directa, a.lecturas[0].acimut);
        } else {
            l.calcula_contraacimut();
        }
        l.calcula_coordenadas_utm(p.x_visado, p.y_visado);
        l.calcula_acimut_coordenadas(p.x_visado, p.y_visado);
        l.calcula_contraacimut_coordenadas();
        l.calcula_distancia_coordenadas(p.x_visado, p.y_visado);
        l.calcula_desniveles();
        l.calcula_desnivel_medio();
        l.calcula_cota(p.cota_visado);
    }
    Lectura cierre;
    cierre.hz_directa = a.lecturas[0].hz_directa;
    cierre.transmite_acimut(a.lecturas[n - 1].hz_inversa, a.lecturas[n - 1].acimut);
    a.cierre_acimutal = a.lecturas[0].acimut - cierre.acimut;
    a.cierre_x = a.lecturas[n - 1].x_visado - a.lecturas[0].x_utm_estacion;
    a.cierre_y = a.lecturas[n - 1].y_visado - a.lecturas[0].y_utm_estacion;
    a.lecturas.push_back(cierre);
}

// Legs collected into rings as the programs do, each ring started from the fixed points or from
// what earlier rings computed, and reduced when it closes.
std::vector<Anillo> forma_anillos(const Entrada &en) {
    const Elipsoide el = wgs84(en.latitud1, en.latitud2);
    std::vector<Anillo> anillos;
    Anillo a;
    for (Lectura l : en.lados) {
        if (a.lecturas.empty() && anillos.empty()) {
            l.calcula_utm_estacion(el, en.latitud1, en.longitud1);
            l.calcula_utm_visado(el, en.latitud2, en.longitud2);
        } else if (a.lecturas.empty()) {
            for (const Anillo &guardado : anillos) {
                for (const Lectura &g : guardado.lecturas) {
                    if (l.punto_visado == g.estacion && l.estacion == g.punto_visado) {
                        l.x_utm_estacion = g.x_visado;
                        l.y_utm_estacion = g.y_visado;
                        l.acimut = g.contraacimut;
                    } else if (l.punto_visado == g.punto_visado) {
                        l.x_utm_visado = g.x_visado;
                        l.y_utm_visado = g.y_visado;
                    }
                }
            }
        }
        a.lecturas.push_back(l);
        if (l.punto_visado == a.lecturas[0].estacion) {
            a.n_lecturas = static_cast<int32_t>(a.lecturas.size());
            reduce_anillo(a, el, en.h1, en.ondulacion);
            anillos.push_back(a);
            a = Anillo{};
        }
    }
    EXPECT_TRUE(a.lecturas.empty()) << "legs left after the last closed ring";
    return anillos;
}

TEST(GeneradorRed, ReproduceElEjemploByteAByte) {
    const fs::path directorio = temporal("generador_ejemplo");
    ASSERT_EQ(ejecuta_generador(directorio, "10"), 0);
    for (const std::string &nombre : ficheros_entrada()) {
        const std::string esperado = lee_fichero(fs::path(DIR_EJEMPLO) / nombre);
        ASSERT_FALSE(esperado.empty()) << nombre;
        EXPECT_EQ(lee_fichero(directorio / nombre), esperado) << nombre;
    }
    // Without the count the default is the same ten-leg network.
    const fs::path por_defecto = temporal("generador_defecto");
    ASSERT_EQ(ejecuta_generador(por_defecto, ""), 0);
    for (const std::string &nombre : ficheros_entrada()) {
        EXPECT_EQ(lee_fichero(por_defecto / nombre), lee_fichero(directorio / nombre)) << nombre;
    }
}

TEST(GeneradorRed, RechazaUnNumeroDeLadosNoValido) {
    const char *const argumentos[] = {"2", "0", "-5", "abc", "12x", "5001", "99999999999"};
    for (const char *argumento : argumentos) {
        const fs::path directorio = temporal("generador_rechazo");
        EXPECT_NE(ejecuta_generador(directorio, argumento), 0) << argumento;
        EXPECT_FALSE(fs::exists(directorio / "Modelo_sintetico.txt")) << argumento;
    }
}

TEST(GeneradorRed, LosAnillosCierranConLasReduccionesDelPrograma) {
    struct Caso {
        int32_t lados;
        int32_t anillos; // one ring up to 10 legs, else (lados + 7) / 8
    };
    // The largest count keeps every line within 98 characters (checked by lee_red).
    const Caso casos[] = {{10, 1}, {60, 8}, {1000, 125}, {5000, 625}};
    for (const Caso &caso : casos) {
        SCOPED_TRACE("legs: " + std::to_string(caso.lados));
        const fs::path directorio = temporal("generador_cierre_" + std::to_string(caso.lados));
        ASSERT_EQ(ejecuta_generador(directorio, std::to_string(caso.lados)), 0);
        const Entrada en = lee_red(directorio);
        ASSERT_EQ(static_cast<int32_t>(en.lados.size()), caso.lados);
        ASSERT_EQ(en.lados[0].estacion, "P1");
        ASSERT_EQ(en.lados[0].punto_visado, "P2");

        const std::vector<Anillo> anillos = forma_anillos(en);
        ASSERT_EQ(static_cast<int32_t>(anillos.size()), caso.anillos);

        std::vector<std::string> puntos;
        for (std::size_t r = 0; r < anillos.size(); ++r) {
            SCOPED_TRACE("ring " + std::to_string(r + 1));
            const Anillo &a = anillos[r];
            const std::size_t n = static_cast<std::size_t>(a.n_lecturas);
            EXPECT_GE(n, 5u);
            EXPECT_LE(n, 10u);
            EXPECT_LT(std::fabs(a.cierre_x), 0.01);
            EXPECT_LT(std::fabs(a.cierre_y), 0.01);
            EXPECT_LT(std::fabs(a.cierre_acimutal), 0.001);
            // The zenith angles give back the heights: round the ring to the base height.
            EXPECT_NEAR(a.lecturas[n - 1].cota_visado, a.lecturas[0].cota_inicial, 0.001);

            // The first leg joins two known points: its observations agree with them.
            const Lectura &primero = a.lecturas[0];
            EXPECT_NEAR(primero.distancia_utm, primero.distancia_coordenadas, 0.001);
            EXPECT_NEAR(primero.acimut, primero.acimut_coordenadas, 0.001);
            if (r > 0) {
                // It is a middle leg of the ring before, observed the other way.
                const Anillo &antes = anillos[r - 1];
                bool encontrado = false;
                for (std::size_t j = 1; j + 1 < static_cast<std::size_t>(antes.n_lecturas); ++j) {
                    encontrado =
                        encontrado || (antes.lecturas[j].estacion == primero.punto_visado &&
                                       antes.lecturas[j].punto_visado == primero.estacion);
                }
                EXPECT_TRUE(encontrado) << primero.estacion << "->" << primero.punto_visado;
            }
            for (std::size_t j = 0; j < n; ++j) {
                EXPECT_GE(a.lecturas[j].distancia_utm, 100.0) << "leg " << j;
                EXPECT_LE(a.lecturas[j].distancia_utm, 600.0) << "leg " << j;
                // Each zenith angle on its own gives the same height difference.
                EXPECT_NEAR(a.lecturas[j].desnivel_corregido_directa,
                            -a.lecturas[j].desnivel_corregido_inversa, 0.001)
                    << "leg " << j;
                for (const std::string &nombre :
                     {a.lecturas[j].estacion, a.lecturas[j].punto_visado}) {
                    bool visto = false;
                    for (const std::string &p : puntos) {
                        visto = visto || p == nombre;
                    }
                    if (!visto) {
                        puntos.push_back(nombre);
                    }
                }
            }
        }
        // Each later ring shares one leg, so two points, with the rings before it.
        EXPECT_EQ(static_cast<int32_t>(puntos.size()), caso.lados - 2 * (caso.anillos - 1));
        // The second fixed point's carried height is the one written for it.
        EXPECT_NEAR(anillos[0].lecturas[0].cota_visado, en.h2 - en.ondulacion, 0.001);
    }
}

} // namespace
