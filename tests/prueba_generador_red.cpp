// The network generator: the committed example is exactly what it writes, its lines keep the
// input format, and the rings it writes close when a real-mode run reads and reduces them.
#include "ayuda_ejecucion.hpp"
#include "entrada.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ayuda::ficheros_entrada;
using ayuda::lee_fichero;

// Runs the generator into dir with the given text after the directory argument; returns its exit
// status.
int genera(const fs::path &dir, const std::string &argumentos) {
    return ayuda::sistema(dir, std::string("'") + BIN_GENERADOR + "' ." + argumentos +
                                   " >/dev/null 2>&1");
}

// The lines of a generated file: each within 98 characters and holding the given number of
// fields, every one closed by ";" (so nothing follows the last one).
std::vector<LineaEntrada> lineas_con_formato(const fs::path &dir, const std::string &nombre,
                                             std::size_t campos_primera, std::size_t campos_resto) {
    const std::vector<LineaEntrada> lineas = lee_lineas(dir, nombre);
    for (const LineaEntrada &l : lineas) {
        EXPECT_LE(l.texto.size(), 98u) << nombre << " line " << l.numero;
        const Campos c = corta_campos(l.texto);
        EXPECT_EQ(c.partes.size() - 1, l.numero == 1 ? campos_primera : campos_resto)
            << nombre << " line " << l.numero;
        EXPECT_EQ(c.partes.back(), "") << nombre << " line " << l.numero;
    }
    return lineas;
}

TEST(GeneradorRed, ReproduceElEjemploByteAByte) {
    const fs::path directorio = ayuda::copia_red_generada(10);
    for (const std::string &nombre : ficheros_entrada()) {
        const std::string esperado = lee_fichero(fs::path(DIR_EJEMPLO) / nombre);
        ASSERT_FALSE(esperado.empty()) << nombre;
        EXPECT_EQ(lee_fichero(directorio / nombre), esperado) << nombre;
    }
    // Without the count the default is the same ten-leg network.
    const fs::path por_defecto = ayuda::directorio_limpio(".defecto");
    ASSERT_EQ(genera(por_defecto, ""), 0);
    for (const std::string &nombre : ficheros_entrada()) {
        EXPECT_EQ(lee_fichero(por_defecto / nombre), lee_fichero(directorio / nombre)) << nombre;
    }
}

TEST(GeneradorRed, RechazaUnNumeroDeLadosNoValido) {
    const char *const argumentos[] = {"2", "0", "-5", "abc", "12x", "5001", "99999999999"};
    for (const char *argumento : argumentos) {
        const fs::path directorio = ayuda::directorio_limpio(std::string(".") + argumento);
        EXPECT_NE(genera(directorio, std::string(" '") + argumento + "'"), 0) << argumento;
        EXPECT_FALSE(fs::exists(directorio / "Modelo_sintetico.txt")) << argumento;
    }
}

TEST(GeneradorRed, LosAnillosCierranConLasReduccionesDelPrograma) {
    struct Caso {
        int32_t lados;
        int32_t anillos; // one ring up to 10 legs, else (lados + 7) / 8
    };
    // The largest count keeps every line within 98 characters.
    const Caso casos[] = {{10, 1}, {60, 8}, {1000, 125}, {5000, 625}};
    for (const Caso &caso : casos) {
        SCOPED_TRACE("legs: " + std::to_string(caso.lados));
        const fs::path directorio =
            ayuda::copia_red_generada(caso.lados, "." + std::to_string(caso.lados));
        const std::vector<LineaEntrada> coordenadas =
            lineas_con_formato(directorio, "COORDENADAS_MODELO_SINTETICO.txt", 15, 15);
        ASSERT_EQ(coordenadas.size(), 1u);
        const double h2 = corta_campos(coordenadas[0].texto).numero(13);
        const std::vector<LineaEntrada> lineas =
            lineas_con_formato(directorio, "Modelo_sintetico.txt", 13, 12);
        ASSERT_EQ(static_cast<int32_t>(lineas.size()), caso.lados);

        // Real mode on WGS84: the observations go through the reductions untouched.
        const auto corrida = ayuda::hasta_modelo(directorio, "0\n2\n");
        ayuda::Corrida &g = *corrida;
        ASSERT_EQ(g.ej.modo_test, 0);
        ASSERT_EQ(g.ej.Elegido.semieje_mayor, 6378137.0);
        EXPECT_EQ(g.ej.lecturas_anillo, 0) << "legs left after the last closed ring";
        const std::vector<Anillo> &anillos = g.ej.red.anillos;
        ASSERT_EQ(static_cast<int32_t>(anillos.size()), caso.anillos);
        ASSERT_EQ(anillos[0].lecturas[0].estacion, "P1");
        ASSERT_EQ(anillos[0].lecturas[0].punto_visado, "P2");

        int32_t leidos = 0;
        std::set<std::string> puntos;
        for (std::size_t r = 0; r < anillos.size(); ++r) {
            SCOPED_TRACE("ring " + std::to_string(r + 1));
            const Anillo &a = anillos[r];
            const std::size_t n = static_cast<std::size_t>(a.n_lecturas);
            leidos += a.n_lecturas;
            // The legs and the closing entry.
            ASSERT_EQ(a.lecturas.size(), n + 1);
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
                puntos.insert(a.lecturas[j].estacion);
                puntos.insert(a.lecturas[j].punto_visado);
            }
        }
        EXPECT_EQ(leidos, caso.lados);
        // Each later ring shares one leg, so two points, with the rings before it.
        EXPECT_EQ(static_cast<int32_t>(puntos.size()), caso.lados - 2 * (caso.anillos - 1));
        // The second fixed point's carried height is the one written for it.
        EXPECT_NEAR(anillos[0].lecturas[0].cota_visado, h2 - g.ej.ondulacion_geoide, 0.001);
    }
}

} // namespace
