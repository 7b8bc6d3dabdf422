// Adjustments of the generator's networks, built from known coordinates: a real-mode run (no
// noise) on WGS84 must land on them, and test-mode residuals must match the noise added.
#include "ayuda_ejecucion.hpp"
#include "red_sintetica.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// The observations are written to 0.00001 grads (0.1 cc) and 0.1 mm: rounding leaves the carried
// coordinates and their corrections a fraction of a millimetre off, the orientations a fraction
// of a cc, and sigma0 about 0.05 cc or mm of rounding over a-priori sigmas of several cc and mm
// (about 0.001).
constexpr double un_milimetro = 0.001; // m
constexpr double un_cc = 1.0;
constexpr double sigma0_maximo = 0.01;

TEST(RedConocida, ElAjusteRealLlegaALasCoordenadasConocidas) {
    struct Caso {
        int32_t lados;
        int32_t anillos;
    };
    const Caso casos[] = {{10, 1}, {25, 4}, {60, 8}};
    for (const Caso &caso : casos) {
        SCOPED_TRACE("legs: " + std::to_string(caso.lados));
        const red_sintetica::RedSintetica conocida = red_sintetica::construye(caso.lados);
        const fs::path dir =
            ayuda::copia_red_generada(caso.lados, "." + std::to_string(caso.lados));
        // The generator wrote this very network.
        ASSERT_EQ(ayuda::lee_fichero(dir / "Modelo_sintetico.txt"), conocida.modelo);

        const auto corrida = ayuda::corre(configuracion_parvane(), dir, "0\n2\n");
        ASSERT_EQ(corrida->codigo, 0) << corrida->error.str();
        const Ejecucion &ej = corrida->ej;
        ASSERT_EQ(ej.modo_test, 0);
        ASSERT_EQ(ej.Elegido.semieje_mayor, 6378137.0);
        ASSERT_EQ(static_cast<int32_t>(ej.red.anillos.size()), caso.anillos);
        ASSERT_EQ(static_cast<int32_t>(conocida.red.anillos.size()), caso.anillos);

        std::map<std::string, const red_sintetica::Punto *> por_nombre;
        for (const red_sintetica::Punto &p : conocida.red.puntos)
            por_nombre[p.nombre] = &p;

        // Unknown points in column order: X and Y of the i-th at rows 2i and 2i + 1.
        int32_t i = 0;
        for (const std::string &nombre : ej.red.puntos) {
            if (!tiene_incognitas(ej.red, nombre))
                continue;
            SCOPED_TRACE(nombre);
            ASSERT_TRUE(por_nombre.contains(nombre));
            const red_sintetica::Punto &p = *por_nombre[nombre];
            EXPECT_LT(std::fabs(ej.matriz_x[2 * i][0]), un_milimetro);
            EXPECT_LT(std::fabs(ej.matriz_x[2 * i + 1][0]), un_milimetro);
            EXPECT_NEAR(ej.matriz_coord_finales[2 * i][0], p.x, un_milimetro);
            EXPECT_NEAR(ej.matriz_coord_finales[2 * i + 1][0], p.y, un_milimetro);
            ++i;
        }
        // Every point but the two fixed ones is an unknown; their orientations follow.
        EXPECT_EQ(i, static_cast<int32_t>(conocida.red.puntos.size()) - 2);
        EXPECT_EQ(ej.matriz_coord_finales.filas, 2 * i);
        ASSERT_EQ(ej.matriz_x.filas, 3 * i);
        for (int32_t k = 2 * i; k < 3 * i; ++k)
            EXPECT_LT(std::fabs(ej.matriz_x[k][0]), un_cc) << "orientation row " << k;
        EXPECT_GE(ej.sigma0, 0.0);
        EXPECT_LT(ej.sigma0, sigma0_maximo);
    }
}

// Test-mode noise is drawn with the sigmas that weight the observations, so sigma0^2 averages 1
// over seeds. Its 20-seed mean has sd sqrt(2 / (20 r)) = 0.05 to 0.07 for r = 45 and 21, about
// 0.1 measured (carried azimuths are weighted as independent): 1 +- 0.4 is 4 sd, while the
// unadjusted misclosures (X = 0) give 2.2 to 3.7. A single ring (r = 3) is too loose to bound.
TEST(RedConocida, EnModoTestLosResiduosReproducenElRuido) {
    constexpr int32_t semillas = 20;
    constexpr double tolerancia = 0.4;
    for (const int32_t lados : {25, 60}) {
        SCOPED_TRACE("legs: " + std::to_string(lados));
        const fs::path dir = ayuda::copia_red_generada(lados, "." + std::to_string(lados));
        double suma = 0;
        for (int32_t semilla = 1; semilla <= semillas; ++semilla) {
            const auto corrida =
                ayuda::corre(configuracion_parvane(), dir, "1\n2\n", {std::to_string(semilla)});
            ASSERT_EQ(corrida->codigo, 0) << "seed " << semilla << ": " << corrida->error.str();
            ASSERT_EQ(corrida->ej.modo_test, 1);
            suma += corrida->ej.sigma0 * corrida->ej.sigma0;
        }
        EXPECT_NEAR(suma / semillas, 1.0, tolerancia);
    }
}

} // namespace
