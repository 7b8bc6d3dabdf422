/*
 * Derives an ellipsoid's constants from its semi-major axis a and flattening f: semi-minor axis
 * a(1-f), first eccentricity sqrt(f(2-f)), second eccentricity sqrt((a²-b²)/b²), and the prime
 * vertical radius a/sqrt(1-e²sin²φ) at the mean of the two latitudes, given in degrees.
 */
#include "registros.hpp"

#include <cmath>
#include <numbers>

Elipsoide deriva_elipsoide(double semieje_mayor, double aplanamiento, double latitud1,
                           double latitud2) {
    Elipsoide el;
    const double a = semieje_mayor;
    const double f = aplanamiento;
    el.semieje_mayor = a;
    el.aplanamiento = f;
    el.semieje_menor = a - (a * f);
    const double b = el.semieje_menor;
    el.excentricidad = std::sqrt((2 - f) * f);
    el.segunda_excentricidad = std::sqrt((a * a - b * b) / (b * b));
    el.latitud_media = (latitud1 + latitud2) / 2;
    const double e2 = el.excentricidad * el.excentricidad;
    const double pi = std::numbers::pi;
    const double phi = (pi * el.latitud_media) / 180;
    const double s = std::sin(phi);
    const double w = 1 - e2 * (s * s);
    el.gran_normal = a / std::sqrt(w);
    return el;
}
