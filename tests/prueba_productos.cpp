// The products of the least squares: the forms that skip exact zeros give the bits of the dense
// sums, on the matrices of generated networks and on matrices with signed zeros, infinities and
// NaN.
#include "ayuda_ejecucion.hpp"
#include "productos.hpp"
#include "referencia.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

using Filas = std::vector<std::vector<double>>;

using ayuda::matriz_de;
using ayuda::traspuesta;

// Same size and the same bits in every element, so that -0 differs from +0. A NaN matches any
// NaN: when both operands of a sum or product are NaN, which one comes out is the compiler's
// choice (it may swap the operands), so the sign and payload of a NaN are not fixed by the
// order of the operations.
bool iguales(double a, double b) {
    return ayuda::iguales(a, b, true);
}

::testing::AssertionResult mismos_bits(const Matriz &esperada, const Matriz &obtenida) {
    return ayuda::mismos_bits(esperada, obtenida, true);
}

void espera_productos_iguales(const Matriz &L, const Matriz &M, const char *que) {
    SCOPED_TRACE(que);
    EXPECT_TRUE(mismos_bits(referencia::producto(L, M), producto(L, M)));
}

// Every product of the adjustment, each on the operands the run itself formed, in both forms.
TEST(Productos, IgualesBitABitEnRedesGeneradas) {
    struct Caso {
        int32_t lados;
        const char *respuestas; // mode (0 real, 1 test) and ellipsoid
        const char *semilla;
    };
    const Caso casos[] = {{10, "0\n2\n", "3"},  {10, "1\n2\n", "5"},  {60, "0\n2\n", "2"},
                          {60, "1\n2\n", "29"}, {300, "0\n2\n", "7"}, {300, "1\n2\n", "13"}};
    Configuracion configuracion = configuracion_parvane();
    configuracion.con_ficheros_por_ejecucion = false;
    for (const Caso &caso : casos) {
        const std::string nombre = std::to_string(caso.lados) + "_" + caso.respuestas[0];
        SCOPED_TRACE(nombre);
        const fs::path dir = ayuda::copia_red_generada(caso.lados, "_" + nombre);
        auto c = ayuda::corre(configuracion, dir, caso.respuestas, {caso.semilla});
        ASSERT_EQ(c->codigo, 0) << c->error.str();
        const Ejecucion &ej = c->ej;
        const Matriz &A = ej.red.matriz_a;
        const Matriz P = referencia::diagonal(ej.red.matriz_p);
        const Matriz &U = ej.red.matriz_u;
        ASSERT_GT(A.filas, A.columnas);

        const Matriz AT = traspuesta(A);
        espera_productos_iguales(AT, P, "AT P");
        const Matriz AUX = referencia::producto(AT, P);
        const Matriz N = referencia::producto_normal(AUX, A);
        {
            SCOPED_TRACE("N");
            EXPECT_TRUE(mismos_bits(N, producto_normal(AUX, A)));
        }
        espera_productos_iguales(AUX, U, "AUX U");
        {
            // The forms the run takes: A by its non-zero entries, P by its diagonal.
            SCOPED_TRACE("formas dispersas");
            const Matriz &p = ej.red.matriz_p;
            const FilasDispersas filas = filas_dispersas(A);
            ASSERT_TRUE(productos_dispersos_validos(filas, p, U));
            EXPECT_TRUE(mismos_bits(AUX, aux_dispersa(filas, p)));
            EXPECT_TRUE(mismos_bits(N, normal_dispersa(filas, p)));
            EXPECT_TRUE(mismos_bits(referencia::producto(AUX, U), aux2_dispersa(filas, p, U)));
            EXPECT_TRUE(mismos_bits(referencia::producto(ej.matriz_rt, P),
                                    producto_diagonal(ej.matriz_rt, p)));
        }
        espera_productos_iguales(ej.matriz_ninv, ej.matriz_aux2, "Ninv AUX2");
        espera_productos_iguales(A, ej.matriz_x, "A X");
        espera_productos_iguales(ej.matriz_rt, P, "RT P");
        espera_productos_iguales(ej.matriz_aux4, ej.matriz_r, "AUX4 R");
    }
}

// Small cases whose values follow from the rules of the arithmetic: a zero term never makes a
// sum -0, and a zero times an infinity or NaN is a NaN that the fast form must not skip.
TEST(Productos, CerosConSignoInfinitosYNaNCasosExactos) {
    struct Caso {
        const char *nombre;
        Filas L, M, esperado;
    };
    const Caso casos[] = {
        {"-0 por finito da +0", {{-0.0}}, {{3.0}}, {{0.0 + -0.0 * 3.0}}},
        {"terminos -0 tras un valor", {{2.0, -0.0, 0.0}}, {{-1.5}, {7.0}, {-7.0}}, {{-3.0}}},
        {"cero por infinito", {{0.0, 1.0}}, {{inf}, {2.0}}, {{nan}}},
        {"infinito por cero", {{inf, 0.0}}, {{0.0}, {5.0}}, {{nan}}},
        {"cero por NaN", {{-0.0, 4.0}}, {{nan}, {0.5}}, {{nan}}},
        {"infinito por finito", {{1.0, -inf}}, {{0.0, 1.0}, {2.0, 0.0}}, {{-inf, nan}}},
        {"desbordamiento y cero", {{1e308, 1e308, 0.0}}, {{10.0}, {0.0}, {inf}}, {{nan}}},
        {"desbordamiento sin cero", {{1e308, 0.0}}, {{10.0}, {3.0}}, {{inf}}},
        {"fila y columna nulas",
         {{0.0, 0.0}, {1.0, 2.0}},
         {{0.0, 3.0}, {-0.0, 4.0}},
         {{0.0, 0.0}, {0.0, 11.0}}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const Matriz L = matriz_de(c.L);
        const Matriz M = matriz_de(c.M);
        const Matriz esperado = matriz_de(c.esperado);
        const Matriz denso = referencia::producto(L, M);
        const Matriz rapido = producto(L, M);
        EXPECT_TRUE(mismos_bits(denso, rapido));
        for (int32_t i = 0; i < esperado.filas; ++i)
            for (int32_t j = 0; j < esperado.columnas; ++j) {
                EXPECT_TRUE(iguales(esperado[i][j], rapido[i][j]))
                    << i << "," << j << ": " << rapido[i][j] << ", expected " << esperado[i][j];
            }
    }
}

// Random sparse matrices sprinkled with +-0, infinities, NaN of both signs, subnormals and
// values whose products overflow: both forms of both products agree in every bit.
TEST(Productos, IgualesBitABitConValoresEspeciales) {
    std::mt19937 gen(8);
    const double especiales[] = {0.0,   -0.0,   inf,      -inf,    nan,    -nan,
                                 1e308, -1e308, 4.9e-324, -1e-310, 1e-300, 1.0};
    std::uniform_real_distribution<double> real(-10.0, 10.0);
    std::uniform_int_distribution<int32_t> especial(0, static_cast<int32_t>(std::size(especiales)) -
                                                           1);
    std::uniform_int_distribution<int32_t> dado(0, 99);
    // Density of non-zero entries and share of special values, in percent.
    auto aleatoria = [&](int32_t filas, int32_t columnas, int32_t densidad, int32_t rareza) {
        Matriz m = crea_matriz(filas, columnas);
        for (double &v : m.datos) {
            if (dado(gen) >= densidad)
                v = dado(gen) < 50 ? 0.0 : -0.0;
            else if (dado(gen) < rareza)
                v = especiales[especial(gen)];
            else
                v = real(gen);
        }
        return m;
    };
    struct Forma {
        int32_t filas, interior, columnas, densidad, rareza;
    };
    const Forma formas[] = {{1, 1, 1, 50, 50},   {3, 7, 2, 30, 20},  {17, 9, 17, 10, 5},
                            {40, 60, 40, 5, 2},  {25, 80, 1, 20, 0}, {1, 90, 90, 3, 10},
                            {33, 33, 33, 100, 1}};
    for (const Forma &f : formas) {
        for (int32_t repeticion = 0; repeticion < 20; ++repeticion) {
            SCOPED_TRACE(testing::Message() << f.filas << "x" << f.interior << "x" << f.columnas
                                            << " rep " << repeticion);
            const Matriz L = aleatoria(f.filas, f.interior, f.densidad, f.rareza);
            const Matriz M = aleatoria(f.interior, f.columnas, f.densidad, f.rareza);
            ASSERT_TRUE(mismos_bits(referencia::producto(L, M), producto(L, M)));
            // aux (u x m) and A (m x u) for the normal matrix.
            const Matriz aux = aleatoria(f.filas, f.interior, f.densidad, f.rareza);
            const Matriz A = aleatoria(f.interior, f.filas, f.densidad, f.rareza);
            ASSERT_TRUE(mismos_bits(referencia::producto_normal(aux, A), producto_normal(aux, A)));
        }
    }
}

// The products from A's non-zero entries and the diagonal of P against the dense chain AT P,
// (AT P) A, (AT P) U and L P: with finite operands (and finite AT P) every bit agrees, zero
// weights, subnormals, -0 and products that underflow included; with any non-finite operand,
// or an AT P element that overflows, the sparse forms are refused.
TEST(Productos, FormasDispersasIgualesALasDensas) {
    std::mt19937 gen(31);
    std::uniform_real_distribution<double> real(-10.0, 10.0);
    std::uniform_int_distribution<int32_t> dado(0, 99);
    const double raros[] = {0.0, -0.0, 4.9e-324, -1e-310, 1e-300, 1e300, 1e200, inf, nan};
    std::uniform_int_distribution<int32_t> raro(0, static_cast<int32_t>(std::size(raros)) - 1);
    auto valor = [&](int32_t densidad, int32_t rareza) {
        if (dado(gen) >= densidad)
            return dado(gen) < 50 ? 0.0 : -0.0;
        return dado(gen) < rareza ? raros[raro(gen)] : real(gen);
    };
    int32_t validos = 0, rechazados = 0;
    for (int32_t repeticion = 0; repeticion < 300; ++repeticion) {
        SCOPED_TRACE(repeticion);
        const int32_t m = 1 + dado(gen) % 40, u = 1 + dado(gen) % 30;
        const int32_t rareza = repeticion % 3 == 0 ? 0 : repeticion % 3 == 1 ? 3 : 20;
        Matriz A = crea_matriz(m, u), p = crea_matriz(m, 1), U = crea_matriz(m, 1);
        for (double &v : A.datos)
            v = valor(15, rareza);
        for (double &v : p.datos)
            v = valor(90, rareza);
        for (double &v : U.datos)
            v = valor(80, rareza);
        const Matriz P = referencia::diagonal(p);
        const Matriz AUX = referencia::producto(traspuesta(A), P);
        bool finitos = true;
        for (const Matriz *M : std::initializer_list<const Matriz *>{&A, &p, &U, &AUX})
            for (const double v : M->datos)
                finitos = finitos && std::isfinite(v);

        const FilasDispersas filas = filas_dispersas(A);
        ASSERT_EQ(productos_dispersos_validos(filas, p, U), finitos);
        if (!finitos) {
            ++rechazados;
            continue;
        }
        ++validos;
        EXPECT_TRUE(mismos_bits(AUX, aux_dispersa(filas, p)));
        EXPECT_TRUE(mismos_bits(referencia::producto_normal(AUX, A), normal_dispersa(filas, p)));
        EXPECT_TRUE(mismos_bits(referencia::producto(AUX, U), aux2_dispersa(filas, p, U)));
        EXPECT_TRUE(mismos_bits(referencia::producto(traspuesta(U), P),
                                producto_diagonal(traspuesta(U), p)));
        EXPECT_TRUE(mismos_bits(P, diagonal_densa(p)));
    }
    // Both outcomes are really met.
    EXPECT_GT(validos, 100);
    EXPECT_GT(rechazados, 30);
}

// The normal matrix is the transpose of aux A, not aux A itself.
TEST(Productos, MatrizNormalEsLaTraspuestaDeAuxPorA) {
    const Matriz aux = matriz_de({{1.0, 2.0, 0.0}, {0.0, 3.0, 4.0}});
    const Matriz A = matriz_de({{5.0, 0.0}, {6.0, 7.0}, {0.0, 8.0}});
    // N[i][j] = sum over k of aux[j][k] A[k][i].
    const Matriz esperada = matriz_de({{(0.0 + 1.0 * 5.0) + 2.0 * 6.0, 0.0 + 3.0 * 6.0},
                                       {0.0 + 2.0 * 7.0, (0.0 + 3.0 * 7.0) + 4.0 * 8.0}});
    EXPECT_TRUE(mismos_bits(esperada, referencia::producto_normal(aux, A)));
    EXPECT_TRUE(mismos_bits(esperada, producto_normal(aux, A)));
}

} // namespace
