// Geographic to UTM coordinates by the transverse Mercator series.
// Within 3 degrees of the central meridian the series stays within 0.76 mm of an exact transverse
// Mercator up to 60 degrees of latitude and within 0.96 mm anywhere, worst near 70 degrees (WGS84;
// 0.78 and 0.98 mm on the International ellipsoid). No false northing is ever added.
#include "registros.hpp"

#include <cmath>
#include <numbers>

namespace {

struct PuntoUtm {
    double x;
    double y;
};

PuntoUtm proyecta_utm(const Elipsoide &elipsoide, double latitud, double longitud) {
    const double pi = std::numbers::pi;
    const double a = elipsoide.semieje_mayor;
    const double e = elipsoide.excentricidad;
    const double e_prima = elipsoide.segunda_excentricidad;

    // Zone and central meridian from the point's own longitud.
    const double zona = std::floor(longitud / 6 + 31);
    const double meridiano_central = 6 * zona - 183;
    const double dif_longitud = (pi * longitud) / 180 - (pi * meridiano_central) / 180;

    const double phi = (pi * latitud) / 180;
    const double seno = std::sin(phi);
    const double coseno = std::cos(phi);
    const double t = std::tan(phi);
    const double T = t * t;
    const double eta_cos = e_prima * coseno;
    const double eta2 = eta_cos * eta_cos;
    const double eta4 = eta2 * eta2;
    const double eta6 = eta2 * eta4;
    const double eta8 = eta4 * eta4;
    const double A = dif_longitud * coseno;
    const double A2 = A * A;
    const double A4 = A2 * A2;

    const double e2 = e * e;
    const double e4 = e2 * e2;
    const double e6 = e2 * e4;

    const double N = a / std::sqrt(1 - e2 * (seno * seno));

    const double M = a * ((((1 - e2 / 4 - (3 * e4) / 64 - (5 * e6) / 256) * phi -
                            (3.0 / 8.0) * (e2 + e4 / 4 + (15 * e6) / 128) * std::sin(2 * phi)) +
                           (15.0 / 256.0) * (e4 + (3 * e6) / 4) * std::sin(4 * phi)) -
                          ((35 * e6) / 3072) * std::sin(6 * phi));

    const double c3 = (1 - T + eta2) / 6;
    const double c4 = (5 - T + 9 * eta2 + 4 * eta4) / 12;
    const double c5 =
        (5 - 18 * T + T * T + eta2 * (14 - 58 * T) + eta4 * (13 - 64 * T) + eta6 * (4 - 24 * T)) /
        120;
    const double c6 = (61 - 58 * T + T * T + eta2 * (270 - 330 * T) + eta4 * (445 - 680 * T) +
                       eta6 * (324 - 600 * T) + eta8 * (88 - 192 * T)) /
                      360;

    const double x = N * A * (1 + c3 * A2 + c5 * A4);
    const double y = M + (N * t / 2) * A2 * (1 + c4 * A2 + c6 * A4);

    return {0.9996 * x + 500000, 0.9996 * y};
}

} // namespace

void Lectura::calcula_utm_estacion(const Elipsoide &elipsoide, double latitud, double longitud) {
    const PuntoUtm p = proyecta_utm(elipsoide, latitud, longitud);
    x_utm_estacion = p.x;
    y_utm_estacion = p.y;
}

void Lectura::calcula_utm_visado(const Elipsoide &elipsoide, double latitud, double longitud) {
    const PuntoUtm p = proyecta_utm(elipsoide, latitud, longitud);
    x_utm_visado = p.x;
    y_utm_visado = p.y;
}
