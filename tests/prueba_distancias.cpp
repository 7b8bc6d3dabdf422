// Distance reductions: horizontal mean, each direction to the ellipsoid, and the UTM plane
// distance with its Simpson scale factor. Every value is fixed by its formula, so most checks
// are exact against the formulas restated here, operation by operation.
#include "registros.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double pi = std::acos(-1.0);

double rad_grados(double g) {
    return pi * g / 200;
}

Elipsoide wgs84(double latitud_media) {
    return deriva_elipsoide(6378137.0, 1 / 298.257223563, latitud_media, latitud_media);
}

// One direction to the ellipsoid, step by step.
double elipsoide_esperada(const Elipsoide &el, double V, double Dg, double i, double m,
                          double acimut) {
    const double c = (m - i) * std::sin(rad_grados(V)) * 63.662 / Dg;
    const double Vp = V + c;
    const double Dp = Dg * std::sin(rad_grados(V)) / std::sin(rad_grados(Vp));
    const double t = Dp * std::cos(rad_grados(Vp));
    const double Dh = Dp - t * t / (2 * Dp) + (t * t) * (t * t) / (24 * (Dp * Dp * Dp));

    const double e2 = el.excentricidad * el.excentricidad;
    const double sphi = std::sin(pi * el.latitud_media / 180);
    const double rho = el.semieje_mayor * (1 - e2) / std::pow(1 - e2 * (sphi * sphi), 1.5);
    const double N = el.gran_normal;
    const double ca = std::cos(rad_grados(acimut));
    const double sa = std::sin(rad_grados(acimut));
    const double R = N * rho / (N * (ca * ca) + rho * (sa * sa));
    const double H = el.latitud_media;
    const double D0 = Dh - Dh * H / R + Dh * (H * H) / (R * R);
    return D0 + (D0 * D0 * D0) / (24 * (6366000.0 * 6366000.0));
}

// Forward and reverse observation of the reference leg.
Lectura tramo_tipo() {
    Lectura l;
    l.V_directa = 99;
    l.DG_directa = 500;
    l.altura_aparato_directa = 1.5;
    l.altura_mira_directa = 1.7;
    l.V_inversa = 101;
    l.DG_inversa = 500.2;
    l.altura_aparato_inversa = 1.6;
    l.altura_mira_inversa = 1.4;
    l.acimut = 63.25;
    return l;
}

double k_extremo(double x, double y) {
    const double c = 0.01234 - 0.000042 * (y - 3200000) / 1700000;
    const double q = ((x - 500000) * 1e-6) * ((x - 500000) * 1e-6);
    return 0.9996 * (1 + c * q) + 0.00003 * (q * q);
}

double k_simpson(double xe, double ye, double xv, double yv) {
    const double cm = 0.01234 - 0.000042 * (((yv - 3200000) + (ye - 3200000)) / 2) / 1700000;
    const double xm = (((xv - 500000) + (xe - 500000)) / 2) * 1e-6;
    const double qm = xm * xm;
    const double km = 0.9996 * (1 + cm * qm + 0.00003 * (qm * qm));
    return (k_extremo(xv, yv) + 4 * km + k_extremo(xe, ye)) / 6;
}

} // namespace

TEST(Distancias, ReducidaEsLaMediaDeLasHorizontales) {
    struct Caso {
        double V_d, DG_d, V_i, DG_i;
    };
    const Caso casos[] = {{99, 500, 101, 500.2},
                          {100, 123.456, 100, 123.458},
                          {87.3, 1500.1, 112.71, 1500.09},
                          {250, 10, 350, 10}};
    for (const Caso &c : casos) {
        Lectura l;
        l.V_directa = c.V_d;
        l.DG_directa = c.DG_d;
        l.V_inversa = c.V_i;
        l.DG_inversa = c.DG_i;
        l.calcula_distancia_reducida();
        EXPECT_EQ(l.distancia_reducida,
                  (c.DG_d * std::sin(rad_grados(c.V_d)) + c.DG_i * std::sin(rad_grados(c.V_i))) /
                      2);
    }
}

// Exact against the steps above. The steep legs make the fourth-order term of the horizontal
// distance (plus t^4/24D'^3) worth centimetres to metres, and the height differences make the
// 63.662 of the zenith correction show.
TEST(Distancias, ReduccionAlElipsoideSigueLasFormulas) {
    struct Caso {
        double V, Dg, i, m, acimut, latitud_media;
    };
    const Caso casos[] = {
        {99, 500, 1.5, 1.7, 63.25, 40.0},      {101, 500.2, 1.6, 1.4, 63.25, 40.0},
        {70, 500, 1.45, 1.45, 0, 40.0},        {130, 812.3, 1.3, 2.9, 150, -33.5},
        {95.5, 2500, 1.62, 0.0, 300.1, 59.9},  {100, 1000, 1.5, 1.5, 100, 0.0},
        {83.2, 150.02, 1.0, 4.0, 399.9, 12.3},
    };
    for (const Caso &c : casos) {
        const Elipsoide el = wgs84(c.latitud_media);
        Lectura l;
        l.V_directa = c.V;
        l.DG_directa = c.Dg;
        l.altura_aparato_directa = c.i;
        l.altura_mira_directa = c.m;
        l.V_inversa = c.V;
        l.DG_inversa = c.Dg;
        l.altura_aparato_inversa = c.i;
        l.altura_mira_inversa = c.m;
        l.acimut = c.acimut;
        l.reduce_distancia_directa(el);
        l.reduce_distancia_inversa(el);
        const double esperada = elipsoide_esperada(el, c.V, c.Dg, c.i, c.m, c.acimut);
        EXPECT_EQ(l.distancia_elipsoide_directa, esperada) << c.V << " " << c.Dg;
        EXPECT_EQ(l.distancia_elipsoide_inversa, esperada) << c.V << " " << c.Dg;
    }
}

// Each direction reads only its own observations; the forward and reverse heights of the
// reference leg differ by +0.2 m and -0.2 m.
TEST(Distancias, CadaSentidoUsaSusPropiasObservaciones) {
    const Elipsoide el = wgs84(40.0);
    Lectura l = tramo_tipo();
    l.reduce_distancia_directa(el);
    l.reduce_distancia_inversa(el);
    EXPECT_EQ(l.distancia_elipsoide_directa, elipsoide_esperada(el, 99, 500, 1.5, 1.7, 63.25));
    EXPECT_EQ(l.distancia_elipsoide_inversa, elipsoide_esperada(el, 101, 500.2, 1.6, 1.4, 63.25));

    struct Cambio {
        double Lectura::*miembro;
        double valor;
        bool es_directa;
    };
    const Cambio cambios[] = {
        {&Lectura::V_directa, 97.0, true},
        {&Lectura::DG_directa, 480.0, true},
        {&Lectura::altura_aparato_directa, 1.1, true},
        {&Lectura::altura_mira_directa, 2.3, true},
        {&Lectura::V_inversa, 104.0, false},
        {&Lectura::DG_inversa, 530.0, false},
        {&Lectura::altura_aparato_inversa, 1.9, false},
        {&Lectura::altura_mira_inversa, 0.2, false},
    };
    for (const Cambio &cambio : cambios) {
        Lectura otra = tramo_tipo();
        otra.*cambio.miembro = cambio.valor;
        otra.reduce_distancia_directa(el);
        otra.reduce_distancia_inversa(el);
        if (cambio.es_directa) {
            EXPECT_NE(otra.distancia_elipsoide_directa, l.distancia_elipsoide_directa);
            EXPECT_EQ(otra.distancia_elipsoide_inversa, l.distancia_elipsoide_inversa);
        } else {
            EXPECT_EQ(otra.distancia_elipsoide_directa, l.distancia_elipsoide_directa);
            EXPECT_NE(otra.distancia_elipsoide_inversa, l.distancia_elipsoide_inversa);
        }
    }
}

// Equal instrument and target heights leave the zenith angle as observed.
TEST(Distancias, AlturasIgualesNoCorrigenElCenital) {
    const Elipsoide el = wgs84(40.0);
    Lectura igual = tramo_tipo();
    igual.altura_mira_directa = igual.altura_aparato_directa;
    igual.reduce_distancia_directa(el);
    Lectura otra_altura = igual;
    otra_altura.altura_aparato_directa = 2.75;
    otra_altura.altura_mira_directa = 2.75;
    otra_altura.reduce_distancia_directa(el);
    EXPECT_EQ(igual.distancia_elipsoide_directa, otra_altura.distancia_elipsoide_directa);
}

// The normal section depends on cos^2 and sin^2 of the azimuth only: a reciprocal changes
// them by rounding, a few units in the last place of R, far below one ulp of the distance.
TEST(Distancias, ContraacimutNoCambiaLaReduccion) {
    const Elipsoide el = wgs84(40.0);
    for (double acimut : {0.0, 63.25, 100.0, 187.4, 250.0}) {
        Lectura a = tramo_tipo();
        a.acimut = acimut;
        Lectura b = a;
        b.acimut = acimut + 200;
        for (Lectura *l : {&a, &b}) {
            l->reduce_distancia_directa(el);
            l->reduce_distancia_inversa(el);
        }
        EXPECT_DOUBLE_EQ(a.distancia_elipsoide_directa, b.distancia_elipsoide_directa);
        EXPECT_DOUBLE_EQ(a.distancia_elipsoide_inversa, b.distancia_elipsoide_inversa);
    }
}

TEST(Distancias, DistanciaUtmConFactorDeSimpson) {
    struct Caso {
        double xe, ye, xv, yv, d_d, d_i;
    };
    const Caso casos[] = {
        {440123.4, 4451234.5, 440456.7, 4451678.9, 500.11, 500.13},
        {300000.0, 1200000.0, 320000.0, 1250000.0, 53851.6, 53851.7},
        {690000.0, -3650000.0, 689000.0, -3651000.0, 1414.2, 1414.3},
        {500000.0, 3200000.0, 499000.0, 3201000.0, 1414.0, 1414.0},
    };
    for (const Caso &c : casos) {
        Lectura l;
        l.x_visado = c.xv;
        l.y_visado = c.yv;
        l.distancia_elipsoide_directa = c.d_d;
        l.distancia_elipsoide_inversa = c.d_i;
        l.calcula_distancia_utm(c.xe, c.ye);

        EXPECT_EQ(l.y_reducida_visado, c.yv - 3200000);
        EXPECT_EQ(l.x_reducida_visado, c.xv - 500000);
        EXPECT_EQ(l.y_reducida_estacion, c.ye - 3200000);
        EXPECT_EQ(l.x_reducida_estacion, c.xe - 500000);
        EXPECT_EQ(l.coeficiente_escala_visado, 0.01234 - 0.000042 * (c.yv - 3200000) / 1700000);
        EXPECT_EQ(l.coeficiente_escala_estacion, 0.01234 - 0.000042 * (c.ye - 3200000) / 1700000);
        const double xv = (c.xv - 500000) * 1e-6;
        const double xe = (c.xe - 500000) * 1e-6;
        EXPECT_EQ(l.cuadrado_x_visado, xv * xv);
        EXPECT_EQ(l.cuadrado_x_estacion, xe * xe);

        const double k = k_simpson(c.xe, c.ye, c.xv, c.yv);
        EXPECT_EQ(l.distancia_utm, (c.d_d * k + c.d_i * k) / 2);
    }
}

// On the central meridian k is 0.9996 up to the rounding of the Simpson sum (3 additions and
// a division: a few ulps); far from it the scale exceeds 1, near it it stays below 1.
TEST(Distancias, FactorDeEscalaSegunLaDistanciaAlMeridiano) {
    const double media = (700.25 + 700.27) / 2;
    for (double y : {-3000000.0, 0.0, 3200000.0, 4900000.0, 7000000.0}) {
        Lectura l;
        l.x_visado = 500000;
        l.y_visado = y + 700;
        l.distancia_elipsoide_directa = 700.25;
        l.distancia_elipsoide_inversa = 700.27;
        l.calcula_distancia_utm(500000, y);
        EXPECT_NEAR(l.distancia_utm, 0.9996 * media,
                    8 * std::numeric_limits<double>::epsilon() * media);
    }

    Lectura lejos;
    lejos.x_visado = 300500;
    lejos.y_visado = 4400500;
    lejos.distancia_elipsoide_directa = 700.25;
    lejos.distancia_elipsoide_inversa = 700.27;
    lejos.calcula_distancia_utm(300000, 4400000);
    EXPECT_GT(lejos.distancia_utm, media);

    Lectura cerca = lejos;
    cerca.x_visado = 510500;
    cerca.calcula_distancia_utm(510000, 4400000);
    EXPECT_LT(cerca.distancia_utm, media);
}
