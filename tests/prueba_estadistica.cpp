// Normal class probabilities, half-sigma residual classes and the chi-square statistic.
#include "estadistica.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Frecuencias = std::array<double, 5>;

std::vector<double> repetido(double v, int32_t n) {
    return std::vector<double>(static_cast<std::size_t>(n), v);
}

std::vector<double> unidos(std::vector<double> a, const std::vector<double> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<double> escalados(std::vector<double> v, double f) {
    for (double &x : v) {
        x *= f;
    }
    return v;
}

const double nan = std::numeric_limits<double>::quiet_NaN();

// Mean 0 and s = 2 exactly, so d = 1 and a value sits on each bound -3d, -2d, -d, d, 2d, 3d.
const std::vector<double> empates = {-3.0, -2.0, -1.0, 0.0, 0.0, 1.0, 2.0, 3.0};
// Mean 0, s = 2 again (60 / 15 = 4), with -4 and 4 beyond 3d.
const std::vector<double> con_exteriores =
    unidos({-4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0}, repetido(0.0, 8));

// The normal probabilities of the unit-wide classes. Midpoint rule with h = 0.01 over a class
// of width 1: |error| <= h^2 / 24 * max|phi''| = 1e-4 / 24 * phi(0) < 1.7e-6.
TEST(ProbabilidadesNormales, ComoLaFuncionDeError) {
    ClasesResiduos clases;
    clases.calcula_probabilidades_normales();
    const double cota = 1e-4 / 24.0 * (1.0 / std::sqrt(2.0 * std::acos(-1.0)));
    double total = 0.0;
    for (int32_t i = 0; i < 5; ++i) {
        const double a = i - 2.5;
        const double exacta =
            0.5 * (std::erf((a + 1.0) / std::sqrt(2.0)) - std::erf(a / std::sqrt(2.0)));
        EXPECT_NEAR(clases.probabilidades_clase[static_cast<std::size_t>(i)], exacta, cota) << i;
        total += clases.probabilidades_clase[static_cast<std::size_t>(i)];
    }
    const Frecuencias &p = clases.probabilidades_clase;
    // Mirror classes agree up to the rounding of 100 terms (relative few 1e-15).
    EXPECT_NEAR(p[0], p[4], 1e-14 * p[0]);
    EXPECT_NEAR(p[1], p[3], 1e-14 * p[1]);
    EXPECT_GT(p[2], p[1]);
    EXPECT_GT(p[1], p[0]);
    EXPECT_LT(total, 1.0);
    EXPECT_NEAR(total, std::erf(2.5 / std::sqrt(2.0)), 5.0 * cota);
}

// The probabilities enter the stored statistic: each is the midpoint sum in its written order
// (x = j h + a + h/2 from left to right, each term added in front of the sum), to the bit.
TEST(ProbabilidadesNormales, SumaEnSuOrdenExacta) {
    ClasesResiduos clases;
    clases.calcula_probabilidades_normales();
    const double raiz = std::sqrt(2.0 * std::acos(-1.0));
    for (int32_t i = 0; i < 5; ++i) {
        const double a = i - 2.5;
        double suma = 0.0;
        for (int32_t j = 0; j < 100; ++j) {
            const double x = ((j * 0.01) + a) + 0.005;
            suma = std::exp(-x * x / 2.0) / raiz + suma;
        }
        EXPECT_EQ(clases.probabilidades_clase[static_cast<std::size_t>(i)], suma * 0.01) << i;
    }
}

TEST(ClasificaResiduos, ClasesDeMedioSigma) {
    struct Caso {
        const char *nombre;
        std::vector<double> valores;
        int32_t primera, cuenta;
        Frecuencias esperadas;
    };
    const Caso casos[] = {
        // -3d and -2d in class 0, -d in class 1, d in class 2, 2d in class 3, 3d in class 4.
        {"empates en cada limite", empates, 0, 8, {2, 1, 3, 1, 1}},
        {"empates escalados", escalados(empates, 0.25), 0, 8, {2, 1, 3, 1, 1}},
        {"fuera de +-3d", con_exteriores, 0, 16, {2, 1, 9, 1, 1}},
        // Mean -0.5, s = 1, d = 0.5: the values themselves are classed, not v - mean.
        {"sin centrar en la media", {-1.0, -1.0, -1.0, 1.0}, 0, 4, {3, 0, 0, 1, 0}},
        {"todos cero", repetido(0.0, 18), 0, 18, {18, 0, 0, 0, 0}},
        {"todos uno", repetido(1.0, 18), 0, 18, {0, 0, 0, 0, 0}},
        {"un NaN", unidos(repetido(0.5, 17), {nan}), 0, 18, {0, 0, 0, 0, 0}},
        {"juntos lejos de cero",
         unidos(repetido(49.0, 9), repetido(51.0, 9)),
         0,
         18,
         {0, 0, 0, 0, 0}},
        {"un solo valor", {0.0}, 0, 1, {0, 0, 0, 0, 0}},
        // Only the given rows are read: the NaN around them would spoil every class.
        {"solo las filas pedidas",
         unidos(unidos({nan, nan}, empates), {nan}),
         2,
         8,
         {2, 1, 3, 1, 1}},
        // Rows past the end of the column are not read.
        {"recortado al final", empates, 0, 27, {2, 1, 3, 1, 1}},
        {"nada tras el final", empates, 8, 9, {0, 0, 0, 0, 0}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const Matriz r = columna(c.valores);
        ClasesResiduos angulares;
        angulares.frecuencias_clase = {7, 7, 7, 7, 7};
        angulares.clasifica_residuos_angulares(r, c.primera, c.cuenta);
        EXPECT_EQ(angulares.frecuencias_clase, c.esperadas);

        ClasesResiduos distancias;
        distancias.frecuencias_clase = {1, 2, 3, 4, 5};
        distancias.clasifica_residuos_distancias(r, c.primera, c.cuenta);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(distancias.frecuencias_clase[i], (i + 1.0) + c.esperadas[i]) << i;
        }
    }
}

// The angular call clears the counters, the distance call adds to them.
TEST(ClasificaResiduos, AngularesBorranDistanciasSuman) {
    const Matriz r = columna(unidos(empates, con_exteriores));
    ClasesResiduos clases;
    clases.clasifica_residuos_angulares(r, 0, 8);
    EXPECT_EQ(clases.frecuencias_clase, (Frecuencias{2, 1, 3, 1, 1}));
    clases.clasifica_residuos_distancias(r, 8, 16);
    EXPECT_EQ(clases.frecuencias_clase, (Frecuencias{4, 2, 12, 2, 2}));
    clases.clasifica_residuos_distancias(r, 8, 16);
    EXPECT_EQ(clases.frecuencias_clase, (Frecuencias{6, 3, 21, 3, 3}));
    clases.clasifica_residuos_angulares(r, 0, 8);
    EXPECT_EQ(clases.frecuencias_clase, (Frecuencias{2, 1, 3, 1, 1}));
}

// Which classes enter follows from the expected counts n * p_i >= 4 for n values counted.
TEST(ChiCuadrado, UmbralesDeLasFrecuenciasEsperadas) {
    for (int32_t n = 0; n <= 27; ++n) {
        SCOPED_TRACE(n);
        // n values spread over all five classes.
        Frecuencias f{};
        f[0] = n / 9;
        f[1] = n / 4;
        f[3] = n / 5;
        f[4] = n / 10;
        f[2] = n - f[0] - f[1] - f[3] - f[4];

        ClasesResiduos clases;
        clases.calcula_probabilidades_normales();
        const Frecuencias p = clases.probabilidades_clase;
        int32_t gll = -5;
        const double chi = calcula_chi_cuadrado(clases.probabilidades_clase, f, gll);

        std::vector<std::size_t> entran;
        if (n >= 17) {
            entran = {1, 2, 3};
        } else if (n >= 11) {
            entran = {2};
        }
        const double total = f[0] + f[1] + f[2] + f[3] + f[4];
        double esperado = 0.0;
        for (std::size_t i : entran) {
            const double e = p[i] * total;
            esperado = (f[i] - e) * (f[i] - e) / e + esperado;
        }
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(clases.probabilidades_clase[i], p[i] * total) << i;
        }
        EXPECT_EQ(gll, static_cast<int32_t>(entran.size()));
        EXPECT_EQ(chi, esperado);
    }
}

TEST(ChiCuadrado, ClaseConEsperadaExactamenteCuatro) {
    Frecuencias p = {0.125, 0.25, 0.5, 0.25, 0.125};
    const Frecuencias f = {0, 2, 5, 1, 0}; // n = 8: E = 1, 2, 4, 2, 1
    int32_t gll = 0;
    const double chi = calcula_chi_cuadrado(p, f, gll);
    EXPECT_EQ(p, (Frecuencias{1.0, 2.0, 4.0, 2.0, 1.0}));
    EXPECT_EQ(gll, 1);
    EXPECT_EQ(chi, (5.0 - 4.0) * (5.0 - 4.0) / 4.0);
}

} // namespace
