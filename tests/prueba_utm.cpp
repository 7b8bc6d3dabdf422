// Geographic to UTM: agreement with GeographicLib's exact transverse Mercator, plus the cases
// the series fixes exactly (central meridian, equator, zone choice, written members).
#include "registros.hpp"

#include <GeographicLib/TransverseMercator.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct DatosElipsoide {
    const char *nombre;
    double a;
    double f;
};

const DatosElipsoide wgs84{"WGS84", 6378137.0, 1 / 298.257223563};
const DatosElipsoide internacional{"Internacional", 6378388.0, 1 / 297.0};

Elipsoide elipsoide_de(const DatosElipsoide &d, double latitud_media = 0) {
    return deriva_elipsoide(d.a, d.f, latitud_media, latitud_media);
}

// Meridian arc from the equator, the truncated series in e^2, e^4, e^6.
double arco_meridiano(double a, double e, double phi) {
    const double e2 = e * e;
    const double e4 = e2 * e2;
    const double e6 = e2 * e4;
    return a * ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * phi -
                3.0 / 8 * (e2 + e4 / 4 + 15 * e6 / 128) * std::sin(2 * phi) +
                15.0 / 256 * (e4 + 3 * e6 / 4) * std::sin(4 * phi) -
                35 * e6 / 3072 * std::sin(6 * phi));
}

struct Utm {
    double x;
    double y;
};

// The whole series, operation by operation: zone, latitude terms, N, M, coefficients, x and y.
Utm serie(const Elipsoide &el, double latitud, double longitud) {
    const double pi = std::acos(-1.0);
    const double zona = std::floor(longitud / 6 + 31);
    const double meridiano = 6 * zona - 183;
    const double dl = pi * longitud / 180 - pi * meridiano / 180;
    const double phi = pi * latitud / 180;
    const double t = std::tan(phi);
    const double T = t * t;
    const double ec = el.segunda_excentricidad * std::cos(phi);
    const double n2 = ec * ec;
    const double n4 = n2 * n2;
    const double n6 = n2 * n4;
    const double n8 = n4 * n4;
    const double A = dl * std::cos(phi);
    const double A2 = A * A;
    const double A4 = A2 * A2;
    const double e2 = el.excentricidad * el.excentricidad;
    const double s = std::sin(phi);
    const double N = el.semieje_mayor / std::sqrt(1 - e2 * (s * s));
    const double M = arco_meridiano(el.semieje_mayor, el.excentricidad, phi);
    const double c3 = (1 - T + n2) / 6;
    const double c4 = (5 - T + 9 * n2 + 4 * n4) / 12;
    const double c5 =
        (5 - 18 * T + T * T + n2 * (14 - 58 * T) + n4 * (13 - 64 * T) + n6 * (4 - 24 * T)) / 120;
    const double c6 = (61 - 58 * T + T * T + n2 * (270 - 330 * T) + n4 * (445 - 680 * T) +
                       n6 * (324 - 600 * T) + n8 * (88 - 192 * T)) /
                      360;
    const double x = N * A * (1 + c3 * A2 + c5 * A4);
    const double y = M + N * t / 2 * A2 * (1 + c4 * A2 + c6 * A4);
    return {0.9996 * x + 500000, 0.9996 * y};
}

Utm proyecta(const Elipsoide &el, double latitud, double longitud) {
    Lectura l;
    l.calcula_utm_estacion(el, latitud, longitud);
    return {l.x_utm_estacion, l.y_utm_estacion};
}

// GeographicLib's exact projection on a given central meridian, false easting only.
Utm referencia(const DatosElipsoide &d, double meridiano_central, double latitud, double longitud) {
    const GeographicLib::TransverseMercator tm(d.a, d.f, 0.9996);
    double x = 0, y = 0;
    tm.Forward(meridiano_central, latitud, longitud, x, y);
    return {x + 500000, y};
}

constexpr double un_milimetro = 0.001;

} // namespace

// On a grid of every half degree of latitude short of the poles and up to 3 degrees either side
// of the central meridian, in several zones, the series stays within the stated distance of the
// exact projection: 0.76 mm up to 60 degrees of latitude and 0.96 mm anywhere on WGS84, 0.78 and
// 0.98 mm on the International ellipsoid (the worst is near 70 degrees).
TEST(Utm, CoincideConGeographicLibEnLaMalla) {
    struct Cota {
        DatosElipsoide elipsoide;
        double hasta_60; // m, |latitude| up to 60 degrees
        double en_todas; // m, any latitude
    };
    const Cota cotas[] = {{wgs84, 0.76e-3, 0.96e-3}, {internacional, 0.78e-3, 0.98e-3}};
    const std::vector<double> meridianos = {-69, -3, 3, 129};
    const std::vector<double> desvios = {-3.0, -2.999, -2.2, -1.1, -0.3, 0.0,
                                         0.45, 1.3,    2.05, 2.7,  2.999};
    for (const Cota &c : cotas) {
        const DatosElipsoide &d = c.elipsoide;
        const Elipsoide el = elipsoide_de(d);
        for (double meridiano : meridianos) {
            for (int32_t medios = -179; medios <= 179; ++medios) {
                const double latitud = medios / 2.0;
                const double cota = std::fabs(latitud) <= 60 ? c.hasta_60 : c.en_todas;
                for (double desvio : desvios) {
                    const double longitud = meridiano + desvio;
                    const Utm obtenido = proyecta(el, latitud, longitud);
                    const Utm esperado = referencia(d, meridiano, latitud, longitud);
                    EXPECT_LE(std::hypot(obtenido.x - esperado.x, obtenido.y - esperado.y), cota)
                        << d.nombre << " lat " << latitud << " lon " << longitud;
                }
            }
        }
    }
}

// Each longitude is projected in its own zone; a wrong zone is off by hundreds of kilometres.
TEST(Utm, EligeLaZonaPorLaLongitud) {
    struct Caso {
        double latitud;
        double longitud;
        double meridiano_central;
        bool al_oeste; // easting below 500000
    };
    const Caso casos[] = {
        {40.0, 0.0, 3, true},    {40.0, -6.0, -3, true},     {40.0, -0.0001, -3, false},
        {40.2, -3.7, -3, true},  {-33.0, -70.5, -69, true},  {10.0, 5.9999, 3, false},
        {10.0, 6.0, 9, true},    {-45.0, 179.5, 177, false}, {-45.0, -179.5, -177, true},
        {59.0, 2.9999, 3, true}, {59.0, 3.0001, 3, false},
    };
    for (const DatosElipsoide &d : {wgs84, internacional}) {
        const Elipsoide el = elipsoide_de(d);
        for (const Caso &c : casos) {
            const Utm obtenido = proyecta(el, c.latitud, c.longitud);
            const Utm esperado = referencia(d, c.meridiano_central, c.latitud, c.longitud);
            EXPECT_NEAR(obtenido.x, esperado.x, un_milimetro) << c.longitud;
            EXPECT_NEAR(obtenido.y, esperado.y, un_milimetro) << c.longitud;
            EXPECT_EQ(obtenido.x < 500000, c.al_oeste) << c.longitud;
        }
    }
}

TEST(Utm, SurDaNorteNegativoSinFalsoNorte) {
    const Utm p = proyecta(elipsoide_de(wgs84), -33.0, -70.5);
    EXPECT_LT(p.y, 0.0);
    EXPECT_GT(p.y, -4000000.0);
}

// On the central meridian the easting is exactly the false easting and the northing exactly
// 0.9996 times the meridian arc.
TEST(Utm, MeridianoCentralExacto) {
    const double pi = std::acos(-1.0);
    const double latitudes[] = {0.0, 40.2, -33.0, 59.9, -12.345678, 1e-9};
    const double meridianos[] = {-3.0, 3.0, 9.0, -177.0};
    for (const DatosElipsoide &d : {wgs84, internacional}) {
        const Elipsoide el = elipsoide_de(d);
        for (double latitud : latitudes) {
            for (double meridiano : meridianos) {
                const Utm p = proyecta(el, latitud, meridiano);
                EXPECT_EQ(p.x, 500000.0) << latitud << " " << meridiano;
                EXPECT_EQ(p.y, 0.9996 * arco_meridiano(d.a, el.excentricidad, pi * latitud / 180))
                    << latitud << " " << meridiano;
            }
        }
    }
}

TEST(Utm, EcuadorDaNorteCero) {
    const Elipsoide el = elipsoide_de(internacional);
    for (double longitud : {-3.0, -0.0001, 0.0, 1.7, 4.5, 177.2, -179.9}) {
        EXPECT_EQ(proyecta(el, 0.0, longitud).y, 0.0) << longitud;
    }
}

// Only a, e and e' enter; each operation writes its own pair and nothing else.
TEST(Utm, SoloEscribeSuParYNoLeeLaLatitudMedia) {
    const Elipsoide el1 = elipsoide_de(wgs84, 0.0);
    Elipsoide el2 = elipsoide_de(wgs84, 41.7);
    el2.aplanamiento = 0;
    el2.semieje_menor = 0;
    el2.gran_normal = 1;

    Lectura base;
    base.acimut = 123.0;
    base.x_utm_visado = 7.0;
    base.y_utm_visado = 8.0;
    base.x_utm_estacion = 9.0;

    Lectura estacion = base;
    estacion.calcula_utm_estacion(el1, 40.2, -3.7);
    Lectura estacion2 = base;
    estacion2.calcula_utm_estacion(el2, 40.2, -3.7);
    EXPECT_EQ(estacion, estacion2);

    Lectura esperada = base;
    const Utm p = proyecta(el1, 40.2, -3.7);
    esperada.x_utm_estacion = p.x;
    esperada.y_utm_estacion = p.y;
    EXPECT_EQ(estacion, esperada);

    Lectura visado = base;
    visado.calcula_utm_visado(el2, 40.2, -3.7);
    esperada = base;
    esperada.x_utm_visado = p.x;
    esperada.y_utm_visado = p.y;
    EXPECT_EQ(visado, esperada);
}

// Exact against the series written out; this catches a wrong coefficient that stays within the
// millimetre of the comparison with the exact projection.
TEST(Utm, SerieExacta) {
    const double puntos[][2] = {{40.2, -3.7},   {-33.0, -70.5}, {59.9, 5.99},  {-59.9, 0.01},
                                {12.34, 128.1}, {45.0, -6.0},   {0.5, -179.9}, {28.7, 11.95}};
    for (const DatosElipsoide &d : {wgs84, internacional}) {
        const Elipsoide el = elipsoide_de(d);
        for (const auto &p : puntos) {
            const Utm obtenido = proyecta(el, p[0], p[1]);
            const Utm esperado = serie(el, p[0], p[1]);
            EXPECT_EQ(obtenido.x, esperado.x) << p[0] << " " << p[1];
            EXPECT_EQ(obtenido.y, esperado.y) << p[0] << " " << p[1];
        }
    }
}
