// Final coordinates, variances and error ellipses with their six files; the chi-square decision
// and the records a run appends.
#include "ayuda_ejecucion.hpp"
#include "referencia.hpp"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const double pi = std::acos(-1.0);
const double eps = std::numeric_limits<double>::epsilon();

using ayuda::formato_uno;

// An error ellipse by the mended formulas, in their order: a and b the two variances as held,
// c the pair's covariance.
struct Elipse {
    double eje_a, eje_b, angulo;
};

Elipse elipse(double a, double b, double c) {
    const double S = a + b;
    const double R = std::sqrt(4 * (c * c) + (a - b) * (a - b));
    return {std::sqrt(0.5 * (R + S)), std::sqrt(std::fabs(0.5 * (S - R))),
            ((std::atan2(2 * c, b - a) / 2) * 200) / pi};
}

// A direction in grads from the Y axis brought into (-100, 100]: an axis has two senses.
double eje_en_rango(double g) {
    while (g <= -100)
        g += 200;
    while (g > 100)
        g -= 200;
    return g;
}

struct Par {
    double a, b, c;
    double angulo; // the direction the ellipse must report, NaN to take the formula's value
};

// Builds a u x u covariance matrix holding the pairs on its diagonal blocks (k-1, k), with
// different values everywhere else so that a wrong element cannot go unnoticed.
Matriz var_covar_con(const std::vector<Par> &pares, int32_t u) {
    Matriz vc = crea_matriz(u, u);
    for (int32_t i = 0; i < u; ++i)
        for (int32_t j = 0; j < u; ++j)
            vc[i][j] = i == j ? 7.0 + i : 1000.0 + i * u + j;
    for (std::size_t p = 0; p < pares.size(); ++p) {
        const auto k = static_cast<int32_t>(2 * p + 1);
        vc[k - 1][k - 1] = pares[p].a;
        vc[k][k] = pares[p].b;
        vc[k - 1][k] = pares[p].c;
        vc[k][k - 1] = -999.0; // the lower triangle is not the pair's covariance
    }
    return vc;
}

// Every ellipse from its own pair: exact against the formulas, and against the eigenvalues and
// the major-axis eigenvector of [[a, c], [c, b]] (X first) found by Eigen.
// tolvik's fixed choices with the final coordinates and ellipses formed (tolvik itself leaves
// them out, having no file to write them to).
Configuracion tolvik_completo() {
    Configuracion c = configuracion_tolvik();
    c.solo_registros = false;
    return c;
}

TEST(ElipsesError, CadaParConSusVarianzasYSuCovarianza) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Par> pares = {
        {4, 1, 0, 100},    // major axis along X
        {1, 4, 0, 0},      // along Y
        {2, 2, 1, 50},     // along X = Y
        {2, 2, -1, -50},   // along X = -Y
        {3, 1, -0.0, 100}, // a covariance of -0 still points along +X, never -100
        {0.0025, 0.0016, 0.0012, nan},
        {1.5e-6, 4.0e-6, -1.1e-6, nan},
        {9.0, 0.25, 0.4, nan},
        {0.04, 0.09, 0.0599, nan},
    };
    for (int32_t u : {19, 20}) {
        SCOPED_TRACE(u);
        const fs::path dir = ayuda::directorio_limpio("_" + std::to_string(u));
        ayuda::Corrida corrida(configuracion_parvane(), dir, "");
        Ejecucion &ej = corrida.ej;
        ej.matriz_var_covar = var_covar_con(pares, u);
        elipses_error(ej);

        // Pairs (k-1, k) for k = 1, 3, ... while k + 1 < u: nine for 19 and for 20 unknowns.
        ASSERT_EQ(ej.matriz_ejes_a.filas, 9);
        ASSERT_EQ(ej.matriz_ejes_b.filas, 9);
        ASSERT_EQ(ej.matriz_angulo_elipse.filas, 9);
        ASSERT_EQ(ej.matriz_errores.filas, u);
        for (int32_t i = 0; i < u; ++i)
            EXPECT_EQ(ej.matriz_errores[i][0], ej.matriz_var_covar[i][i]);

        for (std::size_t p = 0; p < pares.size(); ++p) {
            SCOPED_TRACE(p);
            const Par &par = pares[p];
            const auto k = static_cast<int32_t>(p);
            const Elipse e = elipse(par.a, par.b, par.c);
            const double eje_a = ej.matriz_ejes_a[k][0];
            const double eje_b = ej.matriz_ejes_b[k][0];
            const double angulo = ej.matriz_angulo_elipse[k][0];
            EXPECT_EQ(eje_a, e.eje_a);
            EXPECT_EQ(eje_b, e.eje_b);
            if (std::isnan(par.angulo)) {
                EXPECT_EQ(angulo, e.angulo);
            } else {
                EXPECT_NEAR(angulo, par.angulo, 1e-13);
            }
            EXPECT_GE(eje_a, eje_b);
            EXPECT_GT(angulo, -100.0);
            EXPECT_LE(angulo, 100.0);

            Eigen::Matrix2d m;
            m << par.a, par.c, par.c, par.b;
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> s(m);
            const double escala = std::fabs(par.a) + std::fabs(par.b) + std::fabs(par.c);
            EXPECT_NEAR(eje_a * eje_a, s.eigenvalues()(1), 16 * eps * escala);
            EXPECT_NEAR(eje_b * eje_b, s.eigenvalues()(0), 16 * eps * escala);
            if (s.eigenvalues()(1) - s.eigenvalues()(0) > 1e-3 * escala) {
                const Eigen::Vector2d v = s.eigenvectors().col(1);
                const double direccion = eje_en_rango(std::atan2(v(0), v(1)) * 200 / pi);
                EXPECT_NEAR(angulo, direccion, 1e-9) << "major axis at " << direccion;
            }
        }
    }
}

// A covariance of -0 keeps the formula's own result, a -0 angle included; only where atan2
// gives -pi (b - a negative or -0, and a covariance of -0 or too small to tell from it), an
// angle of -100 outside (-100, 100], does the same axis come out as +100.
TEST(ElipsesError, CovarianzaCeroConSigno) {
    struct Caso {
        double a, b, c;
        bool fuera_de_rango; // the formula gives -100
    };
    const Caso casos[] = {
        {1, 3, -0.0, false},  {2, 2, -0.0, false},   {1, 3, 0.0, false},      {2, 2, 0.0, false},
        {3, 1, -0.0, true},   {3, 1, 0.0, false},    {0.0, -0.0, -0.0, true}, {3, 1, -1e-20, true},
        {3, 1, -3e-16, true}, {3, 1, -1e-15, false},
    };
    std::vector<Par> pares;
    for (const Caso &caso : casos)
        pares.push_back({caso.a, caso.b, caso.c, 0});
    const auto u = static_cast<int32_t>(2 * pares.size() + 1);
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::Corrida corrida(configuracion_parvane(), dir, "");
    Ejecucion &ej = corrida.ej;
    ej.matriz_var_covar = var_covar_con(pares, u);
    elipses_error(ej);
    ASSERT_EQ(ej.matriz_angulo_elipse.filas, static_cast<int32_t>(std::size(casos)));

    std::vector<double> esperados;
    for (std::size_t k = 0; k < std::size(casos); ++k) {
        const Caso &caso = casos[k];
        SCOPED_TRACE(k);
        const double formula = elipse(caso.a, caso.b, caso.c).angulo;
        EXPECT_EQ(formula == -100.0, caso.fuera_de_rango);
        const double esperado = caso.fuera_de_rango ? formula + 200 : formula;
        const double angulo = ej.matriz_angulo_elipse[static_cast<int32_t>(k)][0];
        EXPECT_EQ(angulo, esperado);
        EXPECT_EQ(std::signbit(angulo), std::signbit(esperado));
        esperados.push_back(esperado);
    }
    EXPECT_EQ(ayuda::lee_fichero(dir / "Angulo_elipse.txt"),
              referencia::texto_columna(esperados, " %9.3lf"));
}

// The range of the angle and the order of the axes over many covariance matrices.
TEST(ElipsesError, AnguloEnRangoYEjeMayorPrimero) {
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<double> var(1e-6, 1.0), cor(-0.999, 0.999);
    std::vector<Par> pares;
    for (int32_t i = 0; i < 400; ++i) {
        const double a = var(gen), b = var(gen);
        pares.push_back({a, b, cor(gen) * std::sqrt(a * b), 0});
    }
    const auto u = static_cast<int32_t>(2 * pares.size() + 1);
    ayuda::Corrida corrida(tolvik_completo(), fs::path("/nonexistent"), "");
    Ejecucion &ej = corrida.ej;
    ej.matriz_var_covar = var_covar_con(pares, u);
    elipses_error(ej);
    ASSERT_EQ(ej.matriz_angulo_elipse.filas, static_cast<int32_t>(pares.size()));
    for (int32_t k = 0; k < ej.matriz_angulo_elipse.filas; ++k) {
        EXPECT_GT(ej.matriz_angulo_elipse[k][0], -100.0) << k;
        EXPECT_LE(ej.matriz_angulo_elipse[k][0], 100.0) << k;
        EXPECT_GE(ej.matriz_ejes_a[k][0], ej.matriz_ejes_b[k][0]) << k;
        EXPECT_GT(ej.matriz_ejes_b[k][0], 0.0) << k;
    }
}

// With fewer than three unknowns no ellipse is formed and the three files are written empty.
TEST(ElipsesError, SinParesLosFicherosQuedanVacios) {
    const fs::path dir = ayuda::directorio_limpio();
    for (const char *f : {"Ejes_A.txt", "Ejes_B.txt", "Angulo_elipse.txt"})
        ayuda::escribe_fichero(dir / f, "anterior\n");
    ayuda::Corrida corrida(configuracion_parvane(), dir, "");
    Ejecucion &ej = corrida.ej;
    ej.matriz_var_covar = var_covar_con({{1, 2, 0.5, 0}}, 2);
    elipses_error(ej);
    EXPECT_EQ(ej.matriz_ejes_a.filas, 0);
    for (const char *f : {"Ejes_A.txt", "Ejes_B.txt", "Angulo_elipse.txt"})
        EXPECT_EQ(ayuda::lee_fichero(dir / f), "") << f;
    EXPECT_EQ(ayuda::lee_fichero(dir / "Errores_asociados.txt"),
              formato_uno(" %9.3lf", 1.0) + "\n" + formato_uno(" %9.3lf", 2.0) + "\n");
}

// The approximate coordinates of each unknown point come from the last leg (rings in order,
// legs in order) that targets it; the final ones add the X and Y rows of X.
TEST(CoordenadasFinales, UltimoLadoQueLlegaYCorreccion) {
    for (int32_t lados : {10, 60}) {
        SCOPED_TRACE(lados);
        const fs::path dir = ayuda::copia_red_generada(lados, "_" + std::to_string(lados));
        auto c = ayuda::corre(tolvik_completo(), dir, "", {"4"});
        ASSERT_EQ(c->codigo, 0) << c->error.str();
        const Ejecucion &ej = c->ej;
        const std::vector<ident_columnas> &columnas = ej.red.columnas;
        const std::size_t p = columnas.size() / 3;
        ASSERT_EQ(ej.matriz_coord_aprox.filas, static_cast<int32_t>(2 * p));
        ASSERT_EQ(ej.matriz_coord_finales.filas, static_cast<int32_t>(2 * p));
        int32_t con_varias_llegadas = 0;
        for (std::size_t q = 0; q < p; ++q) {
            const std::string &nombre = columnas[2 * q].punto;
            ASSERT_EQ(columnas[2 * q].tipo, "X");
            ASSERT_EQ(columnas[2 * q + 1].punto, nombre);
            const Lectura *ultima = nullptr;
            int32_t llegadas = 0;
            for (const Anillo &anillo : ej.red.anillos)
                for (const Lectura &l : anillo.lecturas)
                    if (l.punto_visado == nombre) {
                        if (ultima != nullptr && l.x_visado != ultima->x_visado)
                            ++llegadas;
                        ultima = &l;
                    }
            ASSERT_NE(ultima, nullptr) << nombre;
            con_varias_llegadas += llegadas > 0 ? 1 : 0;
            const auto i = static_cast<int32_t>(2 * q);
            EXPECT_EQ(ej.matriz_coord_aprox[i][0], ultima->x_visado) << nombre;
            EXPECT_EQ(ej.matriz_coord_aprox[i + 1][0], ultima->y_visado) << nombre;
            EXPECT_EQ(ej.matriz_coord_finales[i][0], ultima->x_visado + ej.matriz_x[i][0]);
            EXPECT_EQ(ej.matriz_coord_finales[i + 1][0], ultima->y_visado + ej.matriz_x[i + 1][0]);
        }
        // In the chain of rings some points are reached from two rings with different values,
        // so the choice of the last leg is really exercised.
        if (lados == 60) {
            EXPECT_GT(con_varias_llegadas, 0);
        }
    }
}

// The six files of the stage on the example, byte for byte from the run's matrices: only
// Coord_aprox.txt has a blank after the number.
TEST(CoordenadasFinales, SeisFicherosByteAByte) {
    const fs::path dir = ayuda::copia_ejemplo();
    auto c = ayuda::corre(configuracion_parvane(), dir, "1\n2\n", {"6"});
    ASSERT_EQ(c->codigo, 0) << c->error.str();
    const Ejecucion &ej = c->ej;
    struct Fichero {
        const char *nombre;
        const Matriz *matriz;
        const char *formato;
        std::size_t lineas;
    };
    const Fichero ficheros[] = {
        {"Coord_aprox.txt", &ej.matriz_coord_aprox, " %9.3lf ", 16},
        {"Coord_finales.txt", &ej.matriz_coord_finales, " %9.3lf", 16},
        {"Errores_asociados.txt", &ej.matriz_errores, " %9.3lf", 24},
        {"Ejes_A.txt", &ej.matriz_ejes_a, " %9.3lf", 11},
        {"Ejes_B.txt", &ej.matriz_ejes_b, " %9.3lf", 11},
        {"Angulo_elipse.txt", &ej.matriz_angulo_elipse, " %9.3lf", 11},
    };
    for (const Fichero &f : ficheros) {
        SCOPED_TRACE(f.nombre);
        EXPECT_EQ(f.matriz->columnas, 1);
        const std::string texto = ayuda::lee_fichero(dir / f.nombre);
        EXPECT_EQ(texto, referencia::texto_matriz(*f.matriz, f.formato));
        const std::vector<std::string> lineas = ayuda::lineas(texto);
        ASSERT_EQ(lineas.size(), f.lineas);
        const bool con_blanco_final = std::string(f.nombre) == "Coord_aprox.txt";
        for (const std::string &l : lineas) {
            EXPECT_EQ(l.front(), ' ');
            EXPECT_EQ(l.back() == ' ', con_blanco_final) << "'" << l << "'";
        }
    }
    // The eleven ellipses of the ten-leg ring: eight point pairs, then (16, 17), (18, 19) and
    // (20, 21); each from its own pair of VAR_COVAR.
    for (int32_t k = 1, e = 0; k + 1 < 24; k += 2, ++e) {
        const Matriz &vc = ej.matriz_var_covar;
        const Elipse esperada = elipse(vc[k - 1][k - 1], vc[k][k], vc[k - 1][k]);
        EXPECT_EQ(ej.matriz_ejes_a[e][0], esperada.eje_a) << k;
        EXPECT_EQ(ej.matriz_ejes_b[e][0], esperada.eje_b) << k;
        EXPECT_EQ(ej.matriz_angulo_elipse[e][0], esperada.angulo) << k;
    }
}

// The decision: accepted up to 7.815 with equality, rejected above.
TEST(DecisionChiCuadrado, DecisionEnElValorCritico) {
    struct Caso {
        double estadistico;
        int32_t aceptada;
    };
    const Caso casos[] = {
        {7.815, 1}, {7.816, 0},  {std::nextafter(7.815, 0.0), 1}, {std::nextafter(7.815, 10.0), 0},
        {0.0, 1},   {11.345, 0},
    };
    for (const Caso &caso : casos)
        EXPECT_EQ(acepta_chi_cuadrado(caso.estadistico), caso.aceptada) << caso.estadistico;
}

// A prepared run appends its five records in their formats: the decision as two blanks and the
// digit, the statistic as one blank and nine characters with three decimals.
TEST(DecisionChiCuadrado, RegistrosAnadidosConSuFormato) {
    struct Caso {
        double estadistico;
        const char *decision;
        const char *linea_estadistico;
    };
    const Caso casos[] = {
        {7.815, "  1\n", "     7.815\n"},     {7.816, "  0\n", "     7.816\n"},
        {0.0, "  1\n", "     0.000\n"},       {2.345, "  1\n", "     2.345\n"},
        {123456.5, "  0\n", " 123456.500\n"},
    };
    const fs::path dir = ayuda::directorio_limpio();
    std::string decisiones, estadisticos;
    for (const Caso &caso : casos) {
        ayuda::Corrida corrida(configuracion_tolvik(), dir, "");
        Ejecucion &ej = corrida.ej;
        ej.red.filas.resize(3);
        ej.num_dir = 2;
        ej.matriz_r = crea_matriz(3, 1);
        ej.matriz_r[0][0] = 1.5;
        ej.matriz_r[1][0] = -2.25;
        ej.matriz_r[2][0] = 0.001;
        ej.sigma0 = 0.5;
        ej.chi_cuadrado = caso.estadistico;
        ej.aceptada = acepta_chi_cuadrado(caso.estadistico);
        anota_resultados(ej);
        decisiones += caso.decision;
        estadisticos += caso.linea_estadistico;
    }
    const std::size_t n = std::size(casos);
    std::string r_a, r_d, sigma;
    for (std::size_t k = 0; k < n; ++k) {
        r_a += "     1.500 \n    -2.250 \n\n";
        r_d += "     0.001 \n\n";
        sigma += "0.5000000\n";
    }
    EXPECT_EQ(ayuda::lee_fichero(dir / "Matriz_R_a.txt"), r_a);
    EXPECT_EQ(ayuda::lee_fichero(dir / "Matriz_R_d.txt"), r_d);
    EXPECT_EQ(ayuda::lee_fichero(dir / "Sigma.txt"), sigma);
    EXPECT_EQ(ayuda::lee_fichero(dir / "Aceptada_denegada_angulos.txt"), decisiones);
    EXPECT_EQ(ayuda::lee_fichero(dir / "TestChiCuadrado.txt"), estadisticos);
}

// The statistic classes the direction rows 0 to num_dir - 1 and the distance rows num_dir to
// m - 1, whatever the size of the network; the decision follows from it.
TEST(DecisionChiCuadrado, ClasesPorLosRangosDeLaRed) {
    const fs::path dir = ayuda::copia_red_generada(60);
    int32_t distinto_de_18 = 0;
    for (const char *semilla : {"1", "2", "3", "4"}) {
        SCOPED_TRACE(semilla);
        auto c = ayuda::corre(configuracion_tolvik(), dir, "", {semilla});
        ASSERT_EQ(c->codigo, 0) << c->error.str();
        const Ejecucion &ej = c->ej;
        const auto m = static_cast<int32_t>(ej.red.filas.size());
        ASSERT_EQ(ej.num_dir, 118.0);
        auto estadistico = [&](int32_t corte) {
            ClasesResiduos clases;
            clases.calcula_probabilidades_normales();
            clases.clasifica_residuos_angulares(ej.matriz_r, 0, corte);
            clases.clasifica_residuos_distancias(ej.matriz_r, corte, m - corte);
            int32_t gll = 0;
            return calcula_chi_cuadrado(clases.probabilidades_clase, clases.frecuencias_clase, gll);
        };
        EXPECT_EQ(ej.chi_cuadrado, estadistico(118));
        EXPECT_EQ(ej.aceptada, 7.815 >= ej.chi_cuadrado ? 1 : 0);
        distinto_de_18 += estadistico(18) != estadistico(118) ? 1 : 0;
    }
    EXPECT_GT(distinto_de_18, 0);
}

} // namespace
