// Least squares through the normal equations: the chain of products, the solution against an
// independent solver, sigma0 and the variance-covariance matrix, the matrix files and the
// appended residual blocks, and the networks that cannot be adjusted.
#include "ayuda_ejecucion.hpp"
#include "error.hpp"
#include "referencia.hpp"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ayuda::formato_uno;
using ayuda::mismos_bits;
using ayuda::traspuesta;

// A network to adjust: the bundled example (lados 0) or the generator's network.
struct CasoRed {
    const char *nombre;
    int32_t lados;
    const char *respuestas; // mode and ellipsoid
    const char *semilla;
};

const CasoRed redes[] = {
    {"ejemplo_real", 0, "0\n2\n", "2"}, {"ejemplo_test", 0, "1\n2\n", "11"},
    {"red10_real", 10, "0\n2\n", "3"},  {"red10_test", 10, "1\n2\n", "5"},
    {"red60_real", 60, "0\n2\n", "2"},  {"red60_test", 60, "1\n2\n", "29"},
};

fs::path prepara(const CasoRed &caso) {
    const std::string sufijo = std::string("_") + caso.nombre;
    return caso.lados == 0 ? ayuda::copia_ejemplo(sufijo)
                           : ayuda::copia_red_generada(caso.lados, sufijo);
}

// parvane's dialogue without the per-run files, which these numeric tests do not read.
Configuracion sin_ficheros() {
    Configuracion c = configuracion_parvane();
    c.con_ficheros_por_ejecucion = false;
    return c;
}

Eigen::MatrixXd a_eigen(const Matriz &m) {
    Eigen::MatrixXd e(m.filas, m.columnas);
    for (int32_t i = 0; i < m.filas; ++i)
        for (int32_t j = 0; j < m.columnas; ++j)
            e(i, j) = m[i][j];
    return e;
}

// Every matrix of the step follows from A, P and U by the written products, bit for bit; sigma0
// and VAR_COVAR follow by their formulas.
TEST(MinimosCuadrados, CadenaDeProductosExacta) {
    for (const CasoRed &caso : redes) {
        SCOPED_TRACE(caso.nombre);
        const fs::path dir = prepara(caso);
        auto c = ayuda::corre(sin_ficheros(), dir, caso.respuestas, {caso.semilla});
        ASSERT_EQ(c->codigo, 0) << c->error.str();
        const Ejecucion &ej = c->ej;
        const Matriz &A = ej.red.matriz_a;
        const Matriz P = referencia::diagonal(ej.red.matriz_p);
        const Matriz &U = ej.red.matriz_u;
        const auto m = static_cast<int32_t>(ej.red.filas.size());
        const auto u = static_cast<int32_t>(ej.red.columnas.size());
        ASSERT_GT(m - u, 0);

        const Matriz AT = traspuesta(A);
        EXPECT_TRUE(mismos_bits(AT, ej.matriz_at));
        const Matriz AUX = referencia::producto(AT, P);
        EXPECT_TRUE(mismos_bits(AUX, ej.matriz_aux));
        const Matriz N = referencia::producto_normal(AUX, A);
        Inversion inv = invierte_matriz(N, u);
        ASSERT_EQ(inv.estado, EstadoLU::correcto);
        EXPECT_TRUE(mismos_bits(*inv.inversa, ej.matriz_ninv));
        const Matriz AUX2 = referencia::producto(AUX, U);
        EXPECT_TRUE(mismos_bits(AUX2, ej.matriz_aux2));
        const Matriz X = referencia::producto(*inv.inversa, AUX2);
        EXPECT_TRUE(mismos_bits(X, ej.matriz_x));
        const Matriz AUX3 = referencia::producto(A, X);
        EXPECT_TRUE(mismos_bits(AUX3, ej.matriz_aux3));
        Matriz R = crea_matriz(m, 1);
        for (int32_t i = 0; i < m; ++i)
            R[i][0] = AUX3[i][0] - U[i][0];
        EXPECT_TRUE(mismos_bits(R, ej.matriz_r));
        const Matriz RT = traspuesta(R);
        EXPECT_TRUE(mismos_bits(RT, ej.matriz_rt));
        const Matriz AUX4 = referencia::producto(RT, P);
        EXPECT_TRUE(mismos_bits(AUX4, ej.matriz_aux4));
        const Matriz AUXILIAR = referencia::producto(AUX4, R);
        EXPECT_TRUE(mismos_bits(AUXILIAR, ej.matriz_auxiliar));

        // sigma0 = sqrt(R^T P R / (m - u)), the divisor an integer turned into a double.
        const double s = 0.0 + AUXILIAR[0][0];
        const double sigma0 = std::sqrt(s / static_cast<double>(m - u));
        EXPECT_EQ(ej.sigma0, sigma0);
        EXPECT_GT(sigma0, 0.0);

        // VAR_COVAR = sigma0^2 Ninv, element by element.
        const double sigma0_2 = ej.sigma0 * ej.sigma0;
        ASSERT_EQ(ej.matriz_var_covar.filas, u);
        ASSERT_EQ(ej.matriz_var_covar.columnas, u);
        for (int32_t i = 0; i < u; ++i)
            for (int32_t j = 0; j < u; ++j)
                ASSERT_EQ(ej.matriz_var_covar[i][j], sigma0_2 * ej.matriz_ninv[i][j])
                    << i << "," << j;
    }
}

// Against outside references: the residuals satisfy the normal equations A^T P R = 0 and X is
// the solution that Eigen finds for (A^T P A) X = A^T P U.
TEST(MinimosCuadrados, EcuacionesNormalesYSolucionDeEigen) {
    for (const CasoRed &caso : redes) {
        SCOPED_TRACE(caso.nombre);
        const fs::path dir = prepara(caso);
        auto c = ayuda::corre(sin_ficheros(), dir, caso.respuestas, {caso.semilla});
        ASSERT_EQ(c->codigo, 0) << c->error.str();
        const Ejecucion &ej = c->ej;
        const Eigen::MatrixXd A = a_eigen(ej.red.matriz_a);
        const Eigen::MatrixXd P = a_eigen(referencia::diagonal(ej.red.matriz_p));
        const Eigen::VectorXd U = a_eigen(ej.red.matriz_u).col(0);
        const Eigen::VectorXd R = a_eigen(ej.matriz_r).col(0);
        const Eigen::VectorXd X = a_eigen(ej.matriz_x).col(0);

        // A^T P R = N (X - X*): once X is right to a relative 1e-9 (below), every component
        // is at most about 1e-9 of the size of the terms that R is made of, the sum over k of
        // |A[k][i]| P[k][k] (|A X|[k] + |U[k]|); R itself is a cancellation of those terms.
        const Eigen::VectorXd g = A.transpose() * (P * R);
        const Eigen::VectorXd terminos =
            A.cwiseAbs().transpose() *
            (P.cwiseAbs() * (A.cwiseAbs() * X.cwiseAbs() + U.cwiseAbs()));
        for (Eigen::Index i = 0; i < g.size(); ++i)
            EXPECT_LE(std::fabs(g(i)), 1e-9 * terminos(i)) << "unknown " << i;

        const Eigen::MatrixXd N = A.transpose() * P * A;
        const Eigen::VectorXd b = A.transpose() * P * U;
        const Eigen::VectorXd Xe = N.fullPivLu().solve(b);
        const double relativo = (X - Xe).norm() / Xe.norm();
        EXPECT_LE(relativo, 1e-9);
    }
}

// The fourteen per-run files of the step, byte for byte from the run's own matrices, each
// holding only this run's matrix however much an earlier file held.
TEST(MinimosCuadrados, FicherosDeMatricesByteAByte) {
    const fs::path dir = ayuda::copia_ejemplo();
    struct Fichero {
        const char *nombre;
        const char *formato;
    };
    const Fichero ficheros[] = {
        {"Matriz_A.txt", " %9.1lf "},        {"Matriz_AT.txt", " %9.1lf "},
        {"Matriz_P.txt", " %9.5lf "},        {"Matriz_U.txt", " %9.7lf "},
        {"Matriz_AUX.txt", " %9.1lf "},      {"Matriz_N.txt", " %9.1lf "},
        {"Matriz_Ninv.txt", " %9.1lf "},     {"Matriz_AUX2.txt", " %9.1lf "},
        {"Matriz_X.txt", " %9.7lf "},        {"Matriz_AUX3.txt", " %9.3lf "},
        {"Matriz_RT.txt", " %9.3lf "},       {"Matriz_AUX4.txt", " %9.3lf "},
        {"Matriz_AUXILIAR.txt", " %9.3lf "}, {"Matriz_VAR_COVAR.txt", " %9.3lf "},
    };
    const std::string viejo(200000, 'v');
    for (const Fichero &f : ficheros)
        ayuda::escribe_fichero(dir / f.nombre, viejo + "\n");

    auto c = ayuda::corre(configuracion_parvane(), dir, "1\n2\n", {"8"});
    ASSERT_EQ(c->codigo, 0) << c->error.str();
    const Ejecucion &ej = c->ej;
    const Matriz N = referencia::producto_normal(ej.matriz_aux, ej.red.matriz_a);
    const Matriz P = referencia::diagonal(ej.red.matriz_p);
    const Matriz *matrices[] = {&ej.red.matriz_a,    &ej.matriz_at,       &P,
                                &ej.red.matriz_u,    &ej.matriz_aux,      &N,
                                &ej.matriz_ninv,     &ej.matriz_aux2,     &ej.matriz_x,
                                &ej.matriz_aux3,     &ej.matriz_rt,       &ej.matriz_aux4,
                                &ej.matriz_auxiliar, &ej.matriz_var_covar};
    const int32_t m = 27, u = 24;
    const int32_t filas[] = {m, u, m, m, u, u, u, u, u, m, 1, 1, 1, u};
    const int32_t columnas[] = {u, m, m, 1, m, u, u, 1, 1, 1, m, m, 1, u};
    for (std::size_t k = 0; k < std::size(ficheros); ++k) {
        SCOPED_TRACE(ficheros[k].nombre);
        ASSERT_EQ(matrices[k]->filas, filas[k]);
        ASSERT_EQ(matrices[k]->columnas, columnas[k]);
        const std::string texto = ayuda::lee_fichero(dir / ficheros[k].nombre);
        EXPECT_EQ(texto, referencia::texto_matriz(*matrices[k], ficheros[k].formato));
        // Layout: one line per row, every line opening and closing with a blank.
        const std::vector<std::string> lineas = ayuda::lineas(texto);
        ASSERT_EQ(lineas.size(), static_cast<std::size_t>(filas[k]));
        for (const std::string &l : lineas) {
            ASSERT_GE(l.size(), 11u);
            EXPECT_EQ(l.front(), ' ');
            EXPECT_EQ(l.back(), ' ');
        }
    }
    // Weights of the distance rows need more than nine characters and widen their field.
    const std::string fila_p = ayuda::lineas(ayuda::lee_fichero(dir / "Matriz_P.txt")).back();
    EXPECT_EQ(fila_p.size(), static_cast<std::size_t>(m - 1) * 11 +
                                 formato_uno(" %9.5lf ", ej.red.matriz_p[m - 1][0]).size());
    EXPECT_GT(formato_uno(" %9.5lf ", ej.red.matriz_p[m - 1][0]).size(), 11u);
}

// Each run appends one block to each of the five result files: the direction residuals (rows 0
// to num_dir - 1) and the distance residuals (num_dir to m - 1), each closed by an empty line,
// one sigma0 line, one decision line and one statistic line. For 60 legs the split is at
// num_dir = 118.
TEST(MinimosCuadrados, TresEjecucionesAnadenTresBloques) {
    struct Caso {
        const char *nombre;
        int32_t lados;
        bool parvane;
        int32_t num_dir;
    };
    const Caso casos[] = {{"ejemplo", 0, true, 18}, {"red60", 60, false, 118}};
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const fs::path dir = caso.lados == 0 ? ayuda::copia_ejemplo(caso.nombre)
                                             : ayuda::copia_red_generada(caso.lados, caso.nombre);
        std::map<std::string, std::string> esperado;
        for (const char *semilla : {"21", "22", "23"}) {
            auto c = ayuda::corre(caso.parvane ? configuracion_parvane() : configuracion_tolvik(),
                                  dir, "1\n2\n", {semilla});
            ASSERT_EQ(c->codigo, 0) << c->error.str();
            const Ejecucion &ej = c->ej;
            const auto m = static_cast<int32_t>(ej.red.filas.size());
            ASSERT_EQ(ej.num_dir, static_cast<double>(caso.num_dir));
            ASSERT_EQ(ej.matriz_r.filas, m);
            esperado["Matriz_R_a.txt"] +=
                referencia::texto_matriz(ej.matriz_r, 0, caso.num_dir, " %9.3lf ") + "\n";
            esperado["Matriz_R_d.txt"] +=
                referencia::texto_matriz(ej.matriz_r, caso.num_dir, m, " %9.3lf ") + "\n";
            esperado["Sigma.txt"] += formato_uno("%9.7lf", ej.sigma0) + "\n";
            esperado["Aceptada_denegada_angulos.txt"] += ej.aceptada == 1 ? "  1\n" : "  0\n";
            esperado["TestChiCuadrado.txt"] += formato_uno(" %9.3lf", ej.chi_cuadrado) + "\n";
        }
        EXPECT_EQ(ayuda::lee_resultados(dir), esperado);
        const std::vector<ayuda::RegistroEjecucion> registros = ayuda::lee_registros(dir);
        ASSERT_EQ(registros.size(), 3u);
        for (const ayuda::RegistroEjecucion &r : registros) {
            EXPECT_EQ(ayuda::lineas(r.r_a).size(), static_cast<std::size_t>(caso.num_dir));
            EXPECT_EQ(ayuda::lineas(r.r_d).size(), static_cast<std::size_t>(caso.num_dir / 2));
            EXPECT_EQ(r.sigma.size(), 9u);
        }
        EXPECT_NE(registros[0], registros[1]);
    }
}

// The example's observation file with some lines replaced.
fs::path ejemplo_con(const std::string &sufijo, const std::vector<std::string> &lineas) {
    const fs::path dir = ayuda::copia_ejemplo(sufijo);
    std::string texto;
    for (const std::string &l : lineas)
        texto += l + "\n";
    ayuda::escribe_fichero(dir / "Modelo_sintetico.txt", texto);
    return dir;
}

std::vector<std::string> lineas_ejemplo() {
    return ayuda::lineas(ayuda::lee_fichero(fs::path(DIR_EJEMPLO) / "Modelo_sintetico.txt"));
}

// Networks that cannot be adjusted: a message naming the cause, exit code 1, and the result
// files exactly as they were. Without redundancy not even the first matrix file is written.
TEST(MinimosCuadrados, RedesQueNoSePuedenAjustar) {
    std::vector<std::string> sin_redundancia = lineas_ejemplo();
    // The first leg leads to a new point: one more unknown point, 27 rows for 27 unknowns.
    sin_redundancia[0].replace(0, 6, "P1;PX;");

    std::vector<std::string> sin_observacion = sin_redundancia;
    // A second ring over P4 and P3 restores redundancy; PX still has no row at all.
    sin_observacion.push_back(
        "P4;P3;1.61;1.52;1.82;1.79;371.97561;209.99820;95.23108;104.67351;310.9928;310.9582;");
    sin_observacion.push_back(
        "P3;P4;1.52;1.61;1.79;1.82;209.99820;371.97561;104.67351;95.23108;310.9582;310.9928;");

    std::vector<std::string> distancia_nula = lineas_ejemplo();
    const std::size_t p = distancia_nula[2].find("310.9582;310.9928;");
    ASSERT_NE(p, std::string::npos);
    distancia_nula[2].replace(p, 18, "0;0;");

    struct Caso {
        const char *nombre;
        std::vector<std::string> lineas;
        const char *respuestas;
        const char *causa;
        bool matrices_escritas; // the files before the failing point stay as a clue
    };
    const Caso casos[] = {
        {"sin_redundancia", sin_redundancia, "0\n2\n", "redundancia", false},
        {"incognita_sin_observaciones", sin_observacion, "0\n2\n", "fila de ceros", true},
        {"distancia_inclinada_nula", distancia_nula, "0\n2\n", "no son numeros finitos", true},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const fs::path dir = ejemplo_con(std::string("_") + caso.nombre, caso.lineas);
        for (const std::string &f : ayuda::ficheros_resultado())
            ayuda::escribe_fichero(dir / f, "anterior " + f + "\n\n");
        const auto antes = ayuda::lee_resultados(dir);
        auto c = ayuda::corre(configuracion_parvane(), dir, caso.respuestas);
        EXPECT_EQ(c->codigo, 1);
        EXPECT_NE(c->error.str().find(caso.causa), std::string::npos) << c->error.str();
        EXPECT_EQ(c->error.str().rfind("Error: ", 0), 0u) << c->error.str();
        EXPECT_EQ(ayuda::lee_resultados(dir), antes);
        EXPECT_EQ(fs::exists(dir / "Matriz_A.txt"), caso.matrices_escritas);
        EXPECT_FALSE(fs::exists(dir / "Matriz_X.txt"));
    }
}

// A system set by hand: m x u design matrix, the given weights (1 when none are given) and
// independent terms.
struct SistemaManual {
    std::istringstream entrada;
    std::ostringstream salida;
    Ejecucion ej;

    SistemaManual(Configuracion c, const std::vector<std::vector<double>> &a,
                  const std::vector<double> &u, const std::vector<double> &p)
        : ej(c, entrada, salida, fs::path(DIR_TEMPORAL)) {
        const auto m = static_cast<int32_t>(a.size());
        const auto n = static_cast<int32_t>(a[0].size());
        ej.red.filas.resize(static_cast<std::size_t>(m));
        ej.red.columnas.resize(static_cast<std::size_t>(n));
        ej.red.matriz_a = crea_matriz(m, n);
        ej.red.matriz_p = crea_matriz(m, 1);
        ej.red.matriz_u = crea_matriz(m, 1);
        for (int32_t i = 0; i < m; ++i) {
            for (int32_t j = 0; j < n; ++j)
                ej.red.matriz_a[i][j] = a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            ej.red.matriz_p[i][0] = p.empty() ? 1.0 : p[static_cast<std::size_t>(i)];
            ej.red.matriz_u[i][0] = u[static_cast<std::size_t>(i)];
        }
    }
};

// Each failing system by hand, with the cause its message names, for tolvik and for the run
// that keeps every matrix (the non-finite operands take the dense products in both). The
// regular system beside them shows the fixtures differ only in the fault.
TEST(MinimosCuadrados, SistemasSingularesONoFinitos) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Caso {
        const char *nombre;
        std::vector<std::vector<double>> a;
        std::vector<double> u;
        const char *causa; // nullptr: the system is adjusted
        std::vector<double> p = {};
    };
    const Caso casos[] = {
        {"regular", {{1, 0}, {0, 1}, {1, 1}}, {1, 2, 4}, nullptr},
        {"columna_nula", {{1, 0}, {2, 0}, {1, 0}}, {1, 2, 4}, "fila de ceros"},
        {"columnas_iguales", {{1, 1}, {1, 1}, {1, 1}}, {1, 2, 4}, "pivote nulo"},
        {"termino_infinito", {{1, 0}, {0, 1}, {1, 1}}, {1, inf, 4}, "residuo de la fila"},
        {"termino_nan", {{1, 0}, {0, 1}, {1, 1}}, {1, 2, std::nan("")}, "residuo de la fila"},
        {"suma_de_cuadrados_desbordada",
         {{1, 0}, {0, 1}, {1, 1}},
         {1e200, -1e200, 1e200},
         "sigma0"},
        {"diseno_nan", {{1, 0}, {0, std::nan("")}, {1, 1}}, {1, 2, 4}, "no son numeros finitos"},
        {"peso_infinito",
         {{1, 0}, {0, 1}, {1, 1}},
         {1, 2, 4},
         "no son numeros finitos",
         {1, inf, 1}},
        {"peso_por_diseno_desbordado",
         {{1e200, 0}, {0, 1}, {1, 1}},
         {1, 2, 4},
         "no son numeros finitos",
         {1e200, 1, 1}},
        {"peso_nulo", {{1, 0}, {0, 1}, {1, 1}}, {1, 2, 4}, "fila de ceros", {1, 0, 0}},
    };
    for (const Caso &caso : casos) {
        for (const bool solo_registros : {true, false}) {
            SCOPED_TRACE(testing::Message() << caso.nombre << " solo_registros=" << solo_registros);
            Configuracion c = configuracion_tolvik();
            c.solo_registros = solo_registros;
            SistemaManual s(c, caso.a, caso.u, caso.p);
            if (caso.causa == nullptr) {
                ASSERT_NO_THROW(minimos_cuadrados(s.ej));
                EXPECT_TRUE(std::isfinite(s.ej.sigma0));
                continue;
            }
            try {
                minimos_cuadrados(s.ej);
                ADD_FAILURE() << "no error";
            } catch (const ErrorEjecucion &e) {
                EXPECT_NE(std::string(e.what()).find(caso.causa), std::string::npos) << e.what();
            }
        }
    }
}

// tolvik keeps only what its records need: the same X, residuals and sigma0, bit for bit, as
// the run that forms every matrix, with no inverse, variances, final coordinates or ellipses.
// 300 legs (672 unknowns) share the inverse's blocks among threads.
TEST(MinimosCuadrados, SoloRegistrosDaLosMismosBits) {
    struct Caso {
        int32_t lados;
        const char *semilla;
    };
    const Caso casos[] = {{0, "3"}, {60, "4"}, {300, "5"}};
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.lados);
        const fs::path dir = caso.lados == 0 ? ayuda::copia_ejemplo("_solo")
                                             : ayuda::copia_red_generada(caso.lados, "_solo");
        Configuracion c = configuracion_tolvik();
        c.solo_registros = false;
        auto completa = ayuda::corre(c, dir, "", {caso.semilla});
        auto solo = ayuda::corre(configuracion_tolvik(), dir, "", {caso.semilla});
        ASSERT_EQ(completa->codigo, 0) << completa->error.str();
        ASSERT_EQ(solo->codigo, 0) << solo->error.str();
        const Ejecucion &a = completa->ej;
        const Ejecucion &b = solo->ej;
        for (const auto miembro :
             {&Ejecucion::matriz_aux2, &Ejecucion::matriz_x, &Ejecucion::matriz_aux3,
              &Ejecucion::matriz_r, &Ejecucion::matriz_rt, &Ejecucion::matriz_aux4,
              &Ejecucion::matriz_auxiliar}) {
            ASSERT_GT((a.*miembro).filas, 0);
            EXPECT_TRUE(mismos_bits(a.*miembro, b.*miembro));
        }
        EXPECT_TRUE(ayuda::mismos_bits(a.sigma0, b.sigma0));
        EXPECT_EQ(a.chi_cuadrado, b.chi_cuadrado);
        EXPECT_GT(a.matriz_ninv.filas, 0);
        EXPECT_GT(a.matriz_ejes_a.filas, 0);
        for (const auto miembro : {&Ejecucion::matriz_at, &Ejecucion::matriz_aux,
                                   &Ejecucion::matriz_ninv, &Ejecucion::matriz_var_covar,
                                   &Ejecucion::matriz_coord_aprox, &Ejecucion::matriz_coord_finales,
                                   &Ejecucion::matriz_errores, &Ejecucion::matriz_ejes_a,
                                   &Ejecucion::matriz_ejes_b, &Ejecucion::matriz_angulo_elipse})
            EXPECT_TRUE((b.*miembro).datos.empty());
    }
}

} // namespace
