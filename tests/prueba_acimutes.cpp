// Azimuths and coordinates along a traverse: azimuth from coordinate differences, reciprocals,
// the transfer from leg to leg, the last leg's reciprocal, the coordinate setters and the
// angle helpers, including how azimuths outside the circle are brought back into it.
#include "angulos.hpp"
#include "ayuda_ejecucion.hpp"
#include "registros.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double pi = std::acos(-1.0);

// A station well away from the origin, so the differences are computed, not given.
constexpr double x_est = 442310.0;
constexpr double y_est = 4450120.0;

using ayuda::mismos_bits;

} // namespace

TEST(Acimutes, AcimutYDistanciaDesdeCoordenadas) {
    const double theta_34 = std::atan(3.0 / 4.0) * 200 / pi;
    const double theta_m2_5 = std::atan(-2.0 / 5.0) * 200 / pi;
    const double theta_7_m1 = std::atan(7.0 / -1.0) * 200 / pi;
    struct Caso {
        double dx, dy, acimut, distancia;
    };
    const Caso casos[] = {
        {1, 1, 50, std::sqrt(2.0)},
        {1, -1, 150, std::sqrt(2.0)},
        {-1, -1, 250, std::sqrt(2.0)},
        {-1, 1, 350, std::sqrt(2.0)},
        {1, 0, 100, 1},
        {-1, 0, 300, 1},
        {0, 1, 0, 1},
        {0, -1, 200, 1},
        {3, 4, theta_34, 5},
        {-2, 5, theta_m2_5 + 400, std::sqrt(29.0)},
        {7, -1, theta_7_m1 + 200, std::sqrt(50.0)},
        {-3, -4, theta_34 + 200, 5},
        // A target on its own station is given azimuth 0.
        {0, 0, 0, 0},
    };
    for (const Caso &c : casos) {
        Lectura l;
        l.acimut_coordenadas = 77.0;
        l.x_visado = x_est + c.dx;
        l.y_visado = y_est + c.dy;
        l.calcula_acimut_coordenadas(x_est, y_est);
        l.calcula_distancia_coordenadas(x_est, y_est);
        EXPECT_EQ(l.acimut_coordenadas, c.acimut) << c.dx << ", " << c.dy;
        EXPECT_EQ(l.distancia_coordenadas, c.distancia) << c.dx << ", " << c.dy;
    }
}

// Placing a target by azimuth and distance and reading the azimuth back must return it: this
// ties the clockwise-from-north convention of both directions together. Storing the target
// rounds each coordinate by half an ulp of a northing near 4.45e6 m; that bounds the distance
// error and, over 812.5 m, the azimuth error, on top of a few roundings of 400 grads.
TEST(Acimutes, IdaYVueltaPorCoordenadas) {
    const double ulp = std::nextafter(y_est, 1e300) - y_est;
    const double tol_distancia = 2 * ulp;
    const double tol_acimut =
        tol_distancia / 812.5 * 200 / pi + 8 * 400 * std::numeric_limits<double>::epsilon();
    for (double acimut = 0.5; acimut < 400; acimut += 7.25) {
        Lectura l;
        l.acimut = acimut;
        l.distancia_reducida = 812.5;
        l.calcula_coordenadas(x_est, y_est);
        l.calcula_acimut_coordenadas(x_est, y_est);
        l.calcula_distancia_coordenadas(x_est, y_est);
        EXPECT_NEAR(l.acimut_coordenadas, acimut, tol_acimut) << acimut;
        EXPECT_NEAR(l.distancia_coordenadas, 812.5, tol_distancia) << acimut;
    }
}

// Both reciprocal operations share the rule; azimuths outside [0, 400) are reduced first.
TEST(Acimutes, Contraacimutes) {
    struct Caso {
        double acimut, contraacimut;
    };
    const Caso casos[] = {
        {0, 200},
        {200, 400},
        {200.0001, 200.0001 - 200},
        {399.9, 399.9 - 200},
        {123.4567, 123.4567 + 200},
        {-50, 150},
        {-0.5, 199.5},
        {400, 200},
        {400.5, 200.5},
        {650, 50},
        {800, 200},
        {-400, 200},
        {-1000, 400},
    };
    for (const Caso &c : casos) {
        Lectura l;
        l.contraacimut = 11.0;
        l.contraacimut_coordenadas = 11.0;
        l.acimut = c.acimut;
        l.acimut_coordenadas = c.acimut;
        l.calcula_contraacimut();
        l.calcula_contraacimut_coordenadas();
        EXPECT_EQ(l.contraacimut, c.contraacimut) << c.acimut;
        EXPECT_EQ(l.contraacimut_coordenadas, c.contraacimut) << c.acimut;
        EXPECT_EQ(l.acimut, c.acimut);
        EXPECT_EQ(l.acimut_coordenadas, c.acimut);
    }
}

TEST(Acimutes, TransmisionDeAcimut) {
    struct Caso {
        double acimut_anterior, hz_atras, hz_directa, acimut;
    };
    const Caso casos[] = {
        {50, 300, 100, 50},
        {400, 0, 0, 200},
        {0, 0, 0, 200},
        {200, 0, 0, 400},
        {100, 0, 100.5, 0.5},
        {0, 300, 99.5, 399.5},
        {100, 0, 100, 400},
        {0, 200, 0, 0},
        {123.456, 17.3, 342.9, (123.456 + 200 - 17.3) + 342.9 - 400},
        {310.2, 201.7, 35.05, (310.2 - 200 - 201.7) + 35.05 + 400},
        // The back reading is taken off before the forward one is added.
        {74.3829, 252.3461, 16.7447, (74.3829 + 200 - 252.3461) + 16.7447},
        {140.7606, 78.5873, 118.5794, (140.7606 + 200 - 78.5873) + 118.5794},
        // Azimuths outside the circle are reduced before they are reversed.
        {-50, 0, 0, 150},
        {-0.5, 0, 0, 199.5},
        {450, 0, 0, 250},
        {800, 0, 0, 200},
        {-400, 0, 0, 200},
        // Sums beyond one circle take as many steps as needed; 0 and 400 stay.
        {199, 0, 850, 49},
        {0, 1050, 0, 350},
        {200, 0, 400, 400},
        {0, 600, 0, 0},
        {0, 0, 1000, 400},
        // An infinite reading stays infinite: no step of 400 brings it into range.
        {100, 0, -HUGE_VAL, -HUGE_VAL},
        {100, 0, HUGE_VAL, HUGE_VAL},
        {100, -HUGE_VAL, 0, HUGE_VAL},
    };
    for (const Caso &c : casos) {
        Lectura l;
        l.hz_directa = c.hz_directa;
        l.transmite_acimut(c.hz_atras, c.acimut_anterior);
        EXPECT_EQ(l.acimut, c.acimut)
            << c.acimut_anterior << " " << c.hz_atras << " " << c.hz_directa;
    }
    Lectura nan;
    nan.hz_directa = std::nan("");
    nan.transmite_acimut(0, 100);
    EXPECT_TRUE(std::isnan(nan.acimut));
}

TEST(Acimutes, ContraacimutDelUltimoTramo) {
    struct Caso {
        double hz_ref, acimut_ref, hz_inversa, contraacimut;
    };
    const Caso casos[] = {
        {10, 50, 300, 340},
        {300, 10, 100, -190 + 400},
        {100, 100, 0, 0},
        {0, 100, 300, 400},
        {10, 390, 300, 680 - 400},
        // The difference of the readings is taken first.
        {299.3592, 43.2211, 318.8907, 43.2211 - (299.3592 - 318.8907)},
        {94.9346, 162.3552, 237.5841, 162.3552 - (94.9346 - 237.5841)},
        {394.6796, 19.4209, 213.4123, 19.4209 - (394.6796 - 213.4123) + 400},
    };
    for (const Caso &c : casos) {
        Lectura l;
        l.hz_inversa = c.hz_inversa;
        l.orienta_contraacimut(c.hz_ref, c.acimut_ref);
        EXPECT_EQ(l.contraacimut, c.contraacimut) << c.acimut_ref;
    }
}

// The polar setters take their own distance; the given setters the coordinate differences.
TEST(Acimutes, FijadoresDeCoordenadas) {
    Lectura base;
    base.acimut = 100;
    base.distancia_reducida = 250;
    base.distancia_utm = 249.9;

    Lectura provisional = base;
    provisional.calcula_coordenadas(x_est, y_est);
    EXPECT_EQ(provisional.incremento_x, 250.0);
    EXPECT_EQ(provisional.x_visado, x_est + 250);
    EXPECT_EQ(provisional.incremento_y, std::cos(pi * 100 / 200) * 250);
    EXPECT_NE(provisional.incremento_y, 0.0);
    EXPECT_EQ(provisional.y_visado, y_est + std::cos(pi * 100 / 200) * 250);

    Lectura final_utm = base;
    final_utm.calcula_coordenadas_utm(x_est, y_est);
    EXPECT_EQ(final_utm.incremento_x, 249.9);
    EXPECT_EQ(final_utm.x_visado, x_est + 249.9);

    const double acimutes[] = {37.5, 163.2, 281.9, 399.99};
    for (double acimut : acimutes) {
        Lectura l = base;
        l.acimut = acimut;
        l.calcula_coordenadas_utm(x_est, y_est);
        const double dx = std::sin(pi * acimut / 200) * 249.9;
        const double dy = std::cos(pi * acimut / 200) * 249.9;
        EXPECT_EQ(l.incremento_x, dx);
        EXPECT_EQ(l.incremento_y, dy);
        EXPECT_EQ(l.x_visado, x_est + dx);
        EXPECT_EQ(l.y_visado, y_est + dy);
    }

    Lectura dado = base;
    dado.asigna_coordenadas(x_est, y_est, 442987.123, 4449876.456);
    Lectura dado_utm = base;
    dado_utm.asigna_coordenadas_utm(x_est, y_est, 442987.123, 4449876.456);
    EXPECT_EQ(dado, dado_utm);
    EXPECT_EQ(dado.incremento_x, 442987.123 - x_est);
    EXPECT_EQ(dado.incremento_y, 4449876.456 - y_est);
    EXPECT_EQ(dado.x_visado, x_est + (442987.123 - x_est));
    EXPECT_EQ(dado.y_visado, y_est + (4449876.456 - y_est));
    // Both differences are exact here (the operands lie within a factor 2), so the target
    // lands exactly on the given point.
    EXPECT_EQ(dado.x_visado, 442987.123);
    EXPECT_EQ(dado.y_visado, 4449876.456);
}

TEST(Angulos, DiferenciaAngular) {
    struct Caso {
        double diferencia, reducida;
    };
    const Caso casos[] = {
        {0, 0},
        {200, 200},
        {-200, 200},
        {200.5, 200.5 - 400},
        {-200.5, -200.5 + 400},
        {399.9, 399.9 - 400},
        {-399.9, -399.9 + 400},
        {400, 0},
        {600, 200},
        {-600, 200},
        {1000.25, 200.25 - 400},
        {-1000.25, -200.25 + 400},
        {4e6 + 0.125, 0.125},
    };
    for (const Caso &c : casos) {
        EXPECT_EQ(reduce_diferencia_angular(c.diferencia), c.reducida) << c.diferencia;
    }
    const double en_rango[] = {-0.0,
                               1e-300,
                               -199.99999999999997,
                               123.456789,
                               199.99999999999997,
                               -std::numeric_limits<double>::denorm_min()};
    for (double d : en_rango) {
        EXPECT_TRUE(mismos_bits(reduce_diferencia_angular(d), d)) << d;
    }
}

TEST(Angulos, ReduccionDeAcimut) {
    struct Caso {
        double acimut, reducido;
    };
    const Caso casos[] = {
        {-0.5, 399.5}, {400, 0},        {400.25, 0.25}, {800.25, 0.25},
        {-400, 0},     {-799.75, 0.25}, {-1e-20, 0},    {1e6 + 3.5, 3.5},
    };
    for (const Caso &c : casos) {
        EXPECT_EQ(reduce_acimut(c.acimut), c.reducido) << c.acimut;
    }
    const double en_rango[] = {0.0, -0.0, 1e-300, 123.456789, 399.99999999999994};
    for (double a : en_rango) {
        EXPECT_TRUE(mismos_bits(reduce_acimut(a), a)) << a;
    }
    for (double a = -2000.3; a < 2000; a += 13.37) {
        const double r = reduce_acimut(a);
        EXPECT_GE(r, 0.0) << a;
        EXPECT_LT(r, 400.0) << a;
        EXPECT_NEAR(std::remainder(r - a, 400.0), 0.0, 1e-9) << a;
    }
}
