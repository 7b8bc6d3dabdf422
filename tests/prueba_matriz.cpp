// Matrices, the Crout LU decomposition with scaled pivoting, substitution and the inverse.
#include "ayuda_ejecucion.hpp"
#include "matriz.hpp"
#include "productos.hpp"
#include "sustitucion_lu.hpp"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using Filas = std::vector<std::vector<double>>;

using ayuda::iguales;
using ayuda::matriz_de;
using ayuda::mismos_bits;

void espera_mismos_bits(const Matriz &a, const Matriz &b, int32_t n, const char *que,
                        bool nan_iguales = false) {
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            ASSERT_TRUE(iguales(a[i][j], b[i][j], nan_iguales))
                << que << " (" << i << "," << j << "): " << a[i][j] << " vs " << b[i][j];
        }
    }
}

// Column-by-column Crout, step by step as the method is written; the reference for the
// cache-friendly decomposition.
EstadoLU crout_literal(Filas &a, int32_t n, std::vector<double> &indices) {
    std::vector<double> escala(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        double big = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            if (std::fabs(a[i][j]) > big) {
                big = std::fabs(a[i][j]);
            }
        }
        if (big == 0.0) {
            return EstadoLU::fila_nula;
        }
        escala[i] = 1.0 / big;
    }
    EstadoLU estado = EstadoLU::correcto;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (int32_t k = 0; k < i; ++k) {
                sum = sum - a[i][k] * a[k][j];
            }
            a[i][j] = sum;
        }
        double big = 0.0;
        int32_t imax = j;
        for (int32_t i = j; i < n; ++i) {
            double sum = a[i][j];
            for (int32_t k = 0; k < j; ++k) {
                sum = sum - a[i][k] * a[k][j];
            }
            a[i][j] = sum;
            const double peso = std::fabs(sum) * escala[i];
            if (peso >= big) {
                big = peso;
                imax = i;
            }
        }
        if (imax != j) {
            for (int32_t k = 0; k < n; ++k) {
                std::swap(a[imax][k], a[j][k]);
            }
            escala[imax] = escala[j];
        }
        indices[j] = imax;
        if (a[j][j] == 0.0) {
            a[j][j] = 1e-20;
            estado = EstadoLU::pivote_nulo;
        }
        const double inv = 1.0 / a[j][j];
        for (int32_t i = j + 1; i < n; ++i) {
            a[i][j] = a[i][j] * inv;
        }
    }
    return estado;
}

// Random matrix: real entries in (-1, 1), or small integers with many zeros, ties and
// singular matrices (no row all zeros).
Filas matriz_aleatoria(std::mt19937 &gen, int32_t n, bool enteros) {
    std::uniform_real_distribution<double> real(-1.0, 1.0);
    std::uniform_int_distribution<int32_t> entero(-2, 2);
    std::uniform_int_distribution<int32_t> columna(0, n - 1);
    Filas a(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    for (auto &fila : a) {
        bool nula = true;
        for (double &v : fila) {
            v = enteros ? static_cast<double>(entero(gen) / 2) : real(gen);
            nula = nula && v == 0.0;
        }
        if (nula) {
            fila[static_cast<std::size_t>(columna(gen))] = 1.0;
        }
    }
    return a;
}

// Off-diagonal entries in (-1, 1), |diagonal| = 2 * (sum of the row's off-diagonal
// magnitudes) + 1 with a random sign: the infinity-norm condition number is below 3.
Eigen::MatrixXd dominante(std::mt19937 &gen, int32_t n) {
    std::uniform_real_distribution<double> real(-1.0, 1.0);
    Eigen::MatrixXd a(n, n);
    for (int32_t i = 0; i < n; ++i) {
        double suma = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            if (i != j) {
                a(i, j) = real(gen);
                suma += std::fabs(a(i, j));
            }
        }
        a(i, i) = (real(gen) < 0.0 ? -1.0 : 1.0) * (2.0 * suma + 1.0);
    }
    return a;
}

Matriz matriz_de_eigen(const Eigen::MatrixXd &e) {
    const auto n = static_cast<int32_t>(e.rows());
    Matriz m = crea_matriz(n, static_cast<int32_t>(e.cols()));
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < e.cols(); ++j) {
            m[i][j] = e(i, j);
        }
    }
    return m;
}

TEST(CreaMatriz, DimensionesYCeros) {
    Matriz m = crea_matriz(3, 5);
    EXPECT_EQ(m.filas, 3);
    EXPECT_EQ(m.columnas, 5);
    ASSERT_EQ(m.datos.size(), 15u);
    for (double v : m.datos) {
        EXPECT_TRUE(mismos_bits(v, 0.0));
    }
    m[2][4] = 7.0;
    EXPECT_EQ(m.datos[14], 7.0);
    libera_matriz(m, 3);
    EXPECT_EQ(m.filas, 0);
    EXPECT_TRUE(m.datos.empty());

    std::vector<double> v = crea_vector(4);
    EXPECT_EQ(v, std::vector<double>(4, 0.0));
    libera_vector(v);
    EXPECT_TRUE(v.empty());
}

// The small cases whose decomposition, interchanges and inverse are fixed exactly.
TEST(DescomponeLU, EjemplosExactos) {
    const double x1 = 1.0 / 1e-20;               // second pivot of the singular matrix, column 0
    const double y1 = (0.0 - 0.5 * 1.0) / 1e-20; // column 1
    struct Caso {
        const char *nombre;
        Filas a;
        EstadoLU estado;
        Filas lu;
        std::vector<double> indices;
        Filas inversa;
    };
    const Caso casos[] = {
        {"1x1", {{5.0}}, EstadoLU::correcto, {{5.0}}, {0.0}, {{1.0 / 5.0}}},
        {"empate a la fila posterior",
         {{2.0, 1.0}, {1.0, 1.0}},
         EstadoLU::correcto,
         {{1.0, 1.0}, {2.0, -1.0}},
         {1.0, 1.0},
         {{1.0, -1.0}, {-1.0, 2.0}}},
        {"singular",
         {{1.0, 2.0}, {2.0, 4.0}},
         EstadoLU::pivote_nulo,
         {{2.0, 4.0}, {0.5, 1e-20}},
         {1.0, 1.0},
         {{(0.0 - 4.0 * x1) / 2.0, (1.0 - 4.0 * y1) / 2.0}, {x1, y1}}},
        {"permutacion",
         {{0.0, 1.0}, {1.0, 0.0}},
         EstadoLU::correcto,
         {{1.0, 0.0}, {0.0, 1.0}},
         {1.0, 1.0},
         {{0.0, 1.0}, {1.0, 0.0}}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto n = static_cast<int32_t>(c.a.size());
        Matriz a = matriz_de(c.a);
        std::vector<double> indices = crea_vector(n);
        EXPECT_EQ(descompone_lu(a, n, indices), c.estado);
        EXPECT_EQ(a, matriz_de(c.lu));
        EXPECT_EQ(indices, c.indices);

        const Matriz original = matriz_de(c.a);
        const Inversion inv = invierte_matriz(original, n);
        EXPECT_EQ(inv.estado, c.estado);
        ASSERT_TRUE(inv.inversa.has_value());
        EXPECT_EQ(*inv.inversa, matriz_de(c.inversa));
        EXPECT_EQ(original, matriz_de(c.a));
    }
}

TEST(DescomponeLU, FilaNulaNoEscribeNada) {
    const Filas casos[] = {
        {{0.0}},
        {{1.0, 2.0}, {0.0, 0.0}},
        {{0.0, 0.0, 0.0}, {1.0, 2.0, 3.0}, {4.0, 5.0, 7.0}},
        {{1.0, 2.0, 3.0}, {4.0, 5.0, 7.0}, {-0.0, 0.0, -0.0}},
    };
    for (const Filas &f : casos) {
        const auto n = static_cast<int32_t>(f.size());
        SCOPED_TRACE(n);
        Matriz a = matriz_de(f);
        std::vector<double> indices(static_cast<std::size_t>(n), -7.0);
        EXPECT_EQ(descompone_lu(a, n, indices), EstadoLU::fila_nula);
        EXPECT_EQ(a, matriz_de(f));
        EXPECT_EQ(indices, std::vector<double>(static_cast<std::size_t>(n), -7.0));

        const Matriz original = matriz_de(f);
        const Inversion inv = invierte_matriz(original, n);
        EXPECT_EQ(inv.estado, EstadoLU::fila_nula);
        EXPECT_FALSE(inv.inversa.has_value());
        EXPECT_EQ(original, matriz_de(f));
    }
}

// Non-finite input: the pivot row of every column stays within j..n-1.
TEST(DescomponeLU, PesosNoNumericosEligenUnaFilaValida) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Filas casos[] = {
        {{nan, 1.0}, {nan, 2.0}},
        {{1.0, nan, 2.0}, {3.0, nan, 1.0}, {2.0, nan, 5.0}},
        {{nan, 1.0, 2.0}, {1.0, nan, 1.0}, {2.0, 1.0, nan}},
    };
    for (const Filas &f : casos) {
        const auto n = static_cast<int32_t>(f.size());
        SCOPED_TRACE(n);
        Matriz a = matriz_de(f);
        std::vector<double> indices(static_cast<std::size_t>(n), -1.0);
        EXPECT_NE(descompone_lu(a, n, indices), EstadoLU::fila_nula);
        for (int32_t j = 0; j < n; ++j) {
            EXPECT_GE(indices[static_cast<std::size_t>(j)], j);
            EXPECT_LE(indices[static_cast<std::size_t>(j)], n - 1);
        }
    }
    // Every weight of column 0 is NaN: row 0 keeps its place.
    Matriz a = matriz_de({{nan, 1.0}, {nan, 2.0}});
    std::vector<double> indices(2);
    descompone_lu(a, 2, indices);
    EXPECT_EQ(indices[0], 0.0);
}

// The inverse by one plain substitution per unit column on an LU form.
Matriz inversa_columna_a_columna(const Matriz &lu, int32_t n, const std::vector<double> &indices) {
    Matriz columnas = crea_matriz(n, n);
    for (int32_t j = 0; j < n; ++j) {
        std::vector<double> b = crea_vector(n);
        b[static_cast<std::size_t>(j)] = 1.0;
        sustituye_lu(lu, n, indices, b);
        for (int32_t i = 0; i < n; ++i)
            columnas[i][j] = b[static_cast<std::size_t>(i)];
    }
    return columnas;
}

// The blocked decomposition, the substitution and the blocked inverse of f against the
// step-by-step method; the input of the inverse is left as it was, bit for bit.
void compara_con_paso_a_paso(const Filas &f, bool nan_iguales) {
    const auto n = static_cast<int32_t>(f.size());
    Filas ref = f;
    std::vector<double> indices_ref(static_cast<std::size_t>(n));
    const EstadoLU estado_ref = crout_literal(ref, n, indices_ref);

    Matriz a = matriz_de(f);
    std::vector<double> indices = crea_vector(n);
    EXPECT_EQ(descompone_lu(a, n, indices), estado_ref);
    EXPECT_EQ(indices, indices_ref);
    espera_mismos_bits(a, matriz_de(ref), n, "LU", nan_iguales);

    // Inverse: one plain substitution per unit column on the decomposition just checked.
    const Matriz columnas = inversa_columna_a_columna(a, n, indices);
    const Matriz m = matriz_de(f);
    const Inversion inv = invierte_matriz(m, n);
    EXPECT_EQ(inv.estado, estado_ref);
    ASSERT_TRUE(inv.inversa.has_value());
    espera_mismos_bits(*inv.inversa, columnas, n, "inversa", nan_iguales);
    espera_mismos_bits(m, matriz_de(f), n, "entrada");
}

// The blocked decomposition and the blocked inverse give the bits of the step-by-step method,
// across panel and tile boundaries, with ties, zero pivots and interchanges.
TEST(DescomponeLU, IgualBitABitAlMetodoPasoAPaso) {
    std::mt19937 gen(20240611);
    const int32_t ordenes[] = {1, 2, 3, 17, 63, 64, 65, 129, 200, 300};
    for (const bool enteros : {false, true}) {
        for (const int32_t n : ordenes) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " enteros=" << enteros);
            compara_con_paso_a_paso(matriz_aleatoria(gen, n, enteros), false);
        }
    }
}

// Zero products are skipped only where that changes no bit: with -0 in the input, with
// infinities and NaN, with finite input whose zero pivots (1e-20) make infinite multipliers
// mid-way, and on sparse matrices shaped like a normal matrix (a band and a dense last block,
// with gaps wider than a run inside a row).
TEST(DescomponeLU, IgualAlMetodoPasoAPasoConCerosConSignoEInfinitos) {
    std::mt19937 gen(8);
    std::uniform_int_distribution<int32_t> dado(0, 99);
    std::uniform_real_distribution<double> real(-1.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Half of the zeros of an integer matrix become -0.
    auto ceros_negativos = [&](int32_t n) {
        Filas f = matriz_aleatoria(gen, n, true);
        for (auto &fila : f)
            for (double &v : fila)
                if (v == 0.0 && dado(gen) < 50)
                    v = -0.0;
        return f;
    };
    // A few infinities and NaN among the zeros of an integer matrix.
    auto no_finitos = [&](int32_t n) {
        Filas f = matriz_aleatoria(gen, n, true);
        for (auto &fila : f)
            for (double &v : fila)
                if (dado(gen) < 2)
                    v = dado(gen) < 50 ? (dado(gen) < 50 ? inf : -inf) : nan;
        return f;
    };
    // Rows of very different magnitudes (2^-1000 to 2^1000), some repeated: multipliers
    // overflow to infinity mid-way and meet the zeros of the rows they multiply.
    auto desborda = [&](int32_t n) {
        std::uniform_int_distribution<int32_t> exponente(-1000, 1000);
        Filas f = matriz_aleatoria(gen, n, true);
        for (int32_t i = 1; i < n; i += 4)
            f[static_cast<std::size_t>(i)] = f[static_cast<std::size_t>(i - 1)];
        for (auto &fila : f) {
            const int32_t e = exponente(gen);
            for (double &v : fila)
                v = std::ldexp(v, e);
        }
        return f;
    };
    // Repeated rows scaled by 2^996: exact zero pivots become 1e-20 and the inverse overflows.
    auto pivotes_nulos = [&](int32_t n) {
        Filas f = matriz_aleatoria(gen, n, true);
        for (int32_t i = 1; i < n; i += 3)
            f[static_cast<std::size_t>(i)] = f[static_cast<std::size_t>(i - 1)];
        for (auto &fila : f)
            for (double &v : fila)
                v = std::ldexp(v, 996);
        return f;
    };
    // Band of half-width 3 plus a dense coupling to the last n / 5 unknowns; symmetric.
    auto normal = [&](int32_t n) {
        Filas f(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
        const int32_t ultimos = n - n / 5;
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j <= i; ++j) {
                const bool banda = i - j <= 3;
                const bool acoplada = i >= ultimos && (dado(gen) < 30 || j >= ultimos);
                const double v = banda || acoplada ? real(gen) : 0.0;
                f[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
                f[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = v;
            }
        for (int32_t i = 0; i < n; ++i)
            f[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] += 4.0;
        return f;
    };
    struct Caso {
        const char *nombre;
        std::function<Filas(int32_t)> genera;
        bool nan_iguales;
    };
    const Caso casos[] = {{"ceros negativos", ceros_negativos, false},
                          {"infinitos y NaN", no_finitos, true},
                          {"desbordamiento", desborda, true},
                          {"pivotes nulos", pivotes_nulos, true},
                          {"normal dispersa", normal, false}};
    // From 512 on the inverse shares its blocks among threads, and the decomposition its tiles
    // while 512 columns or more are left right of a panel (640: the first two panels).
    const int32_t ordenes[] = {2, 5, 33, 64, 65, 130, 300, 520, 640};
    for (const Caso &caso : casos) {
        for (const int32_t n : ordenes) {
            SCOPED_TRACE(testing::Message() << caso.nombre << " n=" << n);
            compara_con_paso_a_paso(caso.genera(n), caso.nan_iguales);
        }
    }
}

// The inverse in the matrix's own storage, on the normal matrices of generated networks (above
// 512 unknowns its blocks are shared among threads): the matrix ends as the decomposition's LU
// form, every column of the inverse is handed over once and never two blocks at the same time,
// and the columns are those of one plain substitution per unit column, bit for bit.
TEST(InvierteEnSitio, IgualALaSustitucionColumnaAColumna) {
    for (const int32_t lados : {30, 300}) {
        SCOPED_TRACE(lados);
        const auto dir = ayuda::copia_red_generada(lados, "_en_sitio");
        auto c = ayuda::corre(configuracion_tolvik(), dir, "", {"6"});
        ASSERT_EQ(c->codigo, 0) << c->error.str();
        const Matriz N = normal_dispersa(filas_dispersas(c->ej.red.matriz_a), c->ej.red.matriz_p);
        const int32_t n = N.filas;

        Matriz lu = N;
        std::vector<double> indices = crea_vector(n);
        ASSERT_EQ(descompone_lu(lu, n, indices), EstadoLU::correcto);
        const Matriz esperada = inversa_columna_a_columna(lu, n, indices);

        Matriz a = N;
        Matriz inversa = crea_matriz(n, n);
        std::vector<int32_t> veces(static_cast<std::size_t>(n));
        std::atomic<int32_t> dentro{0};
        int32_t solapes = 0;
        const EstadoLU estado =
            invierte_en_sitio(a, n, [&](const Matriz &w, const int32_t *columnas, int32_t ancho) {
                solapes += dentro.fetch_add(1) != 0 ? 1 : 0;
                for (int32_t k = 0; k < ancho; ++k)
                    ++veces[static_cast<std::size_t>(columnas[k])];
                copia_columnas(w, columnas, ancho, inversa);
                dentro.fetch_sub(1);
            });
        EXPECT_EQ(estado, EstadoLU::correcto);
        EXPECT_EQ(solapes, 0);
        EXPECT_EQ(veces, std::vector<int32_t>(static_cast<std::size_t>(n), 1));
        espera_mismos_bits(a, lu, n, "LU");
        espera_mismos_bits(inversa, esperada, n, "inversa");
    }
}

// Well-conditioned inverses against Eigen. The condition number is below 3, so the error of
// either inverse is about n * eps * 3 <= 4e-14 for n <= 60; 1e-12 leaves a wide margin.
TEST(InvierteMatriz, ComoEigenEnMatricesBienCondicionadas) {
    std::mt19937 gen(12345);
    for (int32_t n = 1; n <= 60; ++n) {
        SCOPED_TRACE(n);
        const Eigen::MatrixXd e = dominante(gen, n);
        const Matriz m = matriz_de_eigen(e);
        const Inversion inv = invierte_matriz(m, n);
        EXPECT_EQ(inv.estado, EstadoLU::correcto);
        ASSERT_TRUE(inv.inversa.has_value());
        Eigen::MatrixXd x(n, n);
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < n; ++j) {
                x(i, j) = (*inv.inversa)[i][j];
            }
        }
        const Eigen::MatrixXd referencia = e.partialPivLu().inverse();
        EXPECT_LE((x - referencia).norm() / referencia.norm(), 1e-12);
        EXPECT_EQ(m, matriz_de_eigen(e));
    }
}

// Several right-hand sides after one decomposition; the LU form and indices stay as they are.
TEST(SustituyeLU, ResuelveVariosSegundosMiembros) {
    std::mt19937 gen(777);
    std::uniform_real_distribution<double> real(-10.0, 10.0);
    const int32_t n = 40;
    const Eigen::MatrixXd e = dominante(gen, n);
    Matriz lu = matriz_de_eigen(e);
    std::vector<double> indices = crea_vector(n);
    ASSERT_EQ(descompone_lu(lu, n, indices), EstadoLU::correcto);
    const Matriz lu_copia = lu;
    const std::vector<double> indices_copia = indices;
    for (int32_t r = 0; r < 5; ++r) {
        Eigen::VectorXd be(n);
        std::vector<double> b = crea_vector(n);
        for (int32_t i = 0; i < n; ++i) {
            be(i) = r == 0 && i < n / 2 ? 0.0 : real(gen); // leading zeros skipped
            b[static_cast<std::size_t>(i)] = be(i);
        }
        sustituye_lu(lu, n, indices, b);
        const Eigen::VectorXd xe = e.partialPivLu().solve(be);
        Eigen::VectorXd x(n);
        for (int32_t i = 0; i < n; ++i) {
            x(i) = b[static_cast<std::size_t>(i)];
        }
        EXPECT_LE((x - xe).norm() / xe.norm(), 1e-12) << r;
        EXPECT_EQ(lu, lu_copia);
        EXPECT_EQ(indices, indices_copia);
    }
}

// The forward pass takes no products before the first non-zero element: an infinite
// multiplier in front of it would otherwise turn the solution into NaN.
TEST(SustituyeLU, EmpiezaEnElPrimerElementoNoNulo) {
    const double inf = std::numeric_limits<double>::infinity();
    const Matriz lu = matriz_de({{1.0, 0.0, 0.0}, {inf, 1.0, 0.0}, {inf, 2.0, 4.0}});
    const std::vector<double> indices = {0.0, 1.0, 2.0};
    std::vector<double> b = {0.0, 1.0, 6.0};
    sustituye_lu(lu, 3, indices, b);
    const double x2 = (6.0 - 2.0 * 1.0) / 4.0;
    const double x1 = (1.0 - 0.0 * x2) / 1.0;
    const double x0 = (0.0 - 0.0 * x1 - 0.0 * x2) / 1.0;
    EXPECT_EQ(b, (std::vector<double>{x0, x1, x2}));

    // With an interchange the first non-zero element reaches row 1 from row 0; the infinite
    // multiplier of row 1 is still skipped.
    const Matriz lu2 = matriz_de({{2.0, 1.0}, {inf, 4.0}});
    const std::vector<double> indices2 = {1.0, 1.0};
    std::vector<double> b2 = {3.0, 0.0};
    sustituye_lu(lu2, 2, indices2, b2);
    const double y1 = 3.0 / 4.0;
    const double y0 = (0.0 - 1.0 * y1) / 2.0;
    EXPECT_EQ(b2, (std::vector<double>{y0, y1}));
}

} // namespace
