// A-priori precisions and trigonometric levelling of one leg, against their formulas.
#include "registros.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// acos(-1) gives pi in double precision.
const double pi = std::acos(-1.0);

// The fields follow the order of calcula_precisiones' parameters, so calcula can pass them
// positionally.
struct Caracteristicas {
    double aumentos, sensibilidad, apreciacion, sensibilidad_mira, sensibilidad_estacion,
        error_distanciometro, caracteristica_7;
};

const Caracteristicas estacion_tipo{30, 24, 10, 6, 4, 3, 7};

void calcula(Lectura &l, const Caracteristicas &c) {
    l.calcula_precisiones(c.aumentos, c.sensibilidad, c.apreciacion, c.sensibilidad_mira,
                          c.sensibilidad_estacion, c.error_distanciometro, c.caracteristica_7);
}

// A leg with different heights and reduced distances in each direction.
class Precisiones : public ::testing::Test {
  protected:
    // The heights and distances differ between directions. Heights only enter as forward-reverse
    // means, so the precisions of the two directions differ only through their distances.
    void SetUp() override {
        l.altura_aparato_directa = 1.52;
        l.altura_aparato_inversa = 1.61;
        l.altura_mira_directa = 1.70;
        l.altura_mira_inversa = 1.35;
        l.distancia_elipsoide_directa = 512.347;
        l.distancia_elipsoide_inversa = 498.012;
        l.V_directa = 98.765;
        l.V_inversa = 101.2;
    }
    Lectura l;
};

// Centring error of a level of sensitivity s (minutes) on a pole of height h.
double centrado(double s, double h) {
    // 1.1111111111111112 is the double nearest 10/9, and pi/200 treats its argument as gon. For s
    // = 6 and h = 1.525, the angle 0.1111 gives sin(0.0017453) x 1.525, about 0.00266.
    return std::sin(pi / 200 * (s / 60 * 1.1111111111111112)) * h;
}

struct Esperadas {
    double distancia_directa, angular_directa, distancia_inversa, angular_inversa;
};

Esperadas esperadas(const Lectura &l, const Caracteristicas &c) {
    const double e_v = c.sensibilidad / 12;
    // For 30 magnifications: (1.2/sqrt 2 + 1) x 30.9/30, about 1.904.
    const double e_p = (1 / std::sqrt(2.0) * (4 * c.aumentos / 100) + 1) * (30.9 / c.aumentos);
    const double e_l = c.apreciacion / std::sqrt(2.0);
    const double e_s =
        centrado(c.sensibilidad_mira, (l.altura_mira_directa + l.altura_mira_inversa) / 2);
    const double e_e = centrado(c.sensibilidad_estacion,
                                (l.altura_aparato_directa + l.altura_aparato_inversa) / 2);
    auto distancia = [&](double D) {
        // The centring terms are scaled by 1000 and the distance enters as (D/1000)²/1000.
        return std::sqrt((1000 * e_e) * (1000 * e_e) + (1000 * e_s) * (1000 * e_s) +
                         c.error_distanciometro * c.error_distanciometro +
                         (D / 1000) * (D / 1000) / 1000);
    };
    auto angular = [&](double D) {
        // For the typical station forward, e_e is about 0.00182 and e_s about 0.00266. Their sum
        // over D = 512.347 is 8.75e-6, times 636620 about 5.57.
        const double e_d = (e_e + e_s) / D * 636620;
        return std::sqrt(e_v * e_v + e_d * e_d + e_p * e_p + e_l * e_l);
    };
    return {distancia(l.distancia_elipsoide_directa), angular(l.distancia_elipsoide_directa),
            distancia(l.distancia_elipsoide_inversa), angular(l.distancia_elipsoide_inversa)};
}

} // namespace

// Exact equality requires that the formulas be evaluated in the same order as in Lectura.
TEST_F(Precisiones, SiguenLasFormulas) {
    const Caracteristicas estaciones[] = {
        estacion_tipo,
        {20, 60, 20, 10, 8, 5, 0},
        {45, 6, 1, 2.5, 1.5, 1, 0},
    };
    for (const Caracteristicas &c : estaciones) {
        calcula(l, c);
        const Esperadas e = esperadas(l, c);
        EXPECT_EQ(l.precision_distancia_directa, e.distancia_directa);
        EXPECT_EQ(l.precision_angular_directa, e.angular_directa);
        EXPECT_EQ(l.precision_distancia_inversa, e.distancia_inversa);
        EXPECT_EQ(l.precision_angular_inversa, e.angular_inversa);
        // These differences come only from 512.347 against 498.012, since the heights are
        // averaged.
        EXPECT_NE(l.precision_angular_directa, l.precision_angular_inversa);
        EXPECT_NE(l.precision_distancia_directa, l.precision_distancia_inversa);
    }
}

// With no centring and no distance terms the angular precision is the root sum of squares of
// e_v = 24/12 = 2 cc, the pointing error and e_l = 10/sqrt(2) cc.
TEST_F(Precisiones, SinCentradoSoloQuedanLosErroresDelInstrumento) {
    l.altura_aparato_directa = l.altura_aparato_inversa = 0;
    l.altura_mira_directa = l.altura_mira_inversa = 0;
    calcula(l, estacion_tipo);
    const double e_p = (1 / std::sqrt(2.0) * (4 * 30.0 / 100) + 1) * (30.9 / 30.0);
    const double e_l = 10 / std::sqrt(2.0);
    const double esperada = std::sqrt(2.0 * 2.0 + 0.0 + e_p * e_p + e_l * e_l);
    EXPECT_EQ(l.precision_angular_directa, esperada);
    EXPECT_EQ(l.precision_angular_inversa, esperada);
}

TEST_F(Precisiones, SentidosIgualesDanPrecisionesIguales) {
    l.altura_aparato_inversa = l.altura_aparato_directa;
    l.altura_mira_inversa = l.altura_mira_directa;
    l.distancia_elipsoide_inversa = l.distancia_elipsoide_directa;
    // With equal distances and heights, both directions get the same inputs in every term.
    calcula(l, estacion_tipo);
    EXPECT_EQ(l.precision_distancia_directa, l.precision_distancia_inversa);
    EXPECT_EQ(l.precision_angular_directa, l.precision_angular_inversa);
}

TEST_F(Precisiones, LaSeptimaCaracteristicaNoInterviene) {
    calcula(l, estacion_tipo);
    const Lectura referencia = l;
    // Even a NaN, which would spread through any formula using it, leaves every field of the
    // Lectura unchanged.
    for (double septima : {0.0, -5.0, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
        Caracteristicas c = estacion_tipo;
        c.caracteristica_7 = septima;
        Lectura otra = l;
        calcula(otra, c);
        EXPECT_EQ(otra, referencia) << septima;
    }
}

TEST_F(Precisiones, DesnivelesSiguenLasFormulas) {
    l.calcula_desniveles();
    struct Sentido {
        double V, D, i, m, tangente, desnivel, corregido;
    };
    const Sentido sentidos[] = {
        {l.V_directa, l.distancia_elipsoide_directa, l.altura_aparato_directa,
         l.altura_mira_directa, l.tangente_directa, l.desnivel_directa,
         l.desnivel_corregido_directa},
        {l.V_inversa, l.distancia_elipsoide_inversa, l.altura_aparato_inversa,
         l.altura_mira_inversa, l.tangente_inversa, l.desnivel_inversa,
         l.desnivel_corregido_inversa},
    };
    for (const Sentido &s : sentidos) {
        // V is in gon, so pi V/200 is in radians. The tangent term is cot(angle) x D.
        const double tangente = 1 / std::tan(pi * s.V / 200) * s.D;
        const double desnivel = tangente + s.i - s.m;
        EXPECT_EQ(s.tangente, tangente);
        EXPECT_EQ(s.desnivel, desnivel);
        // For D = 512.347 the curvature term is 262499.4 x 0.42/6378000, about 0.01729.
        EXPECT_EQ(s.corregido, desnivel + s.D * s.D * 0.42 / 6378000);
    }
    // Forward looks up, reverse looks down.
    EXPECT_GT(l.tangente_directa, 0.0);
    // V 98.765 is below 100, so the cotangent is positive. V 101.2 is above 100, so it is
    // negative.
    EXPECT_LT(l.tangente_inversa, 0.0);

    l.calcula_desnivel_medio();
    // The reverse difference has the opposite sign, so the mean subtracts it.
    EXPECT_EQ(l.desnivel_medio, (l.desnivel_corregido_directa - l.desnivel_corregido_inversa) / 2);
    EXPECT_GT(l.desnivel_medio, 0.0);
}

// With equal distances both directions get the same curvature term, which cancels in the mean.
// The rounding of two additions and one subtraction bounds the difference.
TEST_F(Precisiones, CorreccionDeCurvaturaSeCancelaEnLaMedia) {
    l.distancia_elipsoide_inversa = l.distancia_elipsoide_directa;
    l.calcula_desniveles();
    l.calcula_desnivel_medio();
    const double sin_corregir = (l.desnivel_directa - l.desnivel_inversa) / 2;
    // The tolerance is four epsilons scaled by the forward difference.
    EXPECT_NEAR(l.desnivel_medio, sin_corregir,
                4 * std::numeric_limits<double>::epsilon() * std::fabs(l.desnivel_directa));
}

// A horizontal sight gives a tangent term of cot(pi/2)*D, tiny but not zero.
TEST_F(Precisiones, VisualHorizontal) {
    // pi x 100/200 is only close to pi/2 in double precision, so the cotangent is tiny but not
    // zero.
    l.V_directa = 100;
    l.calcula_desniveles();
    EXPECT_NE(l.tangente_directa, 0.0);
    EXPECT_LT(std::fabs(l.tangente_directa), 1e-15 * l.distancia_elipsoide_directa);
    const double D = l.distancia_elipsoide_directa;
    // What remains is i - m + curvature: 1.52 - 1.70 + about 0.01729.
    EXPECT_NEAR(l.desnivel_corregido_directa,
                l.altura_aparato_directa - l.altura_mira_directa + D * D * 0.42 / 6378000, 1e-12);
}

TEST(Cotas, CotaInicialYCotaDelVisado) {
    Lectura l;
    // The starting elevation is the first argument minus the second: 712.3 - 51.2.
    l.asigna_cota_inicial(712.3, 51.2);
    EXPECT_EQ(l.cota_inicial, 712.3 - 51.2);

    l.desnivel_medio = 15.5;
    // calcula_cota adds desnivel_medio to the elevation passed in. Passing the previous
    // cota_visado chains the legs: 100 + 15.5 = 115.5, then 115.5 - 3.25 = 112.25.
    l.calcula_cota(100);
    EXPECT_EQ(l.cota_visado, 115.5);
    l.desnivel_medio = -3.25;
    l.calcula_cota(l.cota_visado);
    EXPECT_EQ(l.cota_visado, 112.25);
}
