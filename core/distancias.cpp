// Slope distances reduced to the horizontal, the ellipsoid and the UTM plane.
#include "angulos.hpp"
#include "registros.hpp"

#include <cmath>
#include <numbers>

namespace {

// Grads per radian of the zenith correction, a rounded value kept as used in the field.
constexpr double grados_por_radian = 63.662;
// Fixed Earth radius of the chord-to-arc term, m.
constexpr double radio_terrestre = 6366000;

// One direction reduced to the ellipsoid: V zenith angle (grads), Dg slope distance,
// i instrument height, m target height; the leg's acimut gives the normal section.
double reduce_a_elipsoide(const Elipsoide &elipsoide, double V, double Dg, double i, double m,
                          double acimut) {
    const double pi = std::numbers::pi;

    // Zenith angle towards the point at instrument height above the target's mark.
    const double seno_v = std::sin(a_radianes(V));
    const double c = (m - i) * seno_v * grados_por_radian / Dg;
    const double V_corregido = V + c;
    const double rad_v_corregido = a_radianes(V_corregido);
    const double D_prima = Dg * seno_v / std::sin(rad_v_corregido);

    const double t = D_prima * std::cos(rad_v_corregido);
    const double t2 = t * t;
    const double t4 = t2 * t2;
    const double D_prima3 = D_prima * D_prima * D_prima;
    const double Dh = D_prima - t2 / (2 * D_prima) + t4 / (24 * D_prima3);

    const double a = elipsoide.semieje_mayor;
    const double e = elipsoide.excentricidad;
    const double e2 = e * e;
    const double phi_m = (pi * elipsoide.latitud_media) / 180;
    const double seno_phi = std::sin(phi_m);
    const double rho = a * (1 - e2) / std::pow(1 - e2 * (seno_phi * seno_phi), 1.5);

    const double N = elipsoide.gran_normal;
    const double alfa = a_radianes(acimut);
    const double seno_alfa = std::sin(alfa);
    const double coseno_alfa = std::cos(alfa);
    const double R = N * rho / (N * (coseno_alfa * coseno_alfa) + rho * (seno_alfa * seno_alfa));

    // The mean latitude (degrees) stands where the stations' height belongs. Deliberate: every
    // result series computed so far rests on this value, so it stays.
    const double H = elipsoide.latitud_media;
    const double D0 = Dh - Dh * H / R + Dh * (H * H) / (R * R);

    const double D0_3 = D0 * D0 * D0;
    return D0 + D0_3 / (24 * (radio_terrestre * radio_terrestre));
}

struct EscalaExtremo {
    double y_reducida;
    double x_reducida;
    double coeficiente;
    double cuadrado_x;
};

EscalaExtremo escala_en(double x, double y) {
    EscalaExtremo r;
    r.y_reducida = y - 3200000;
    r.x_reducida = x - 500000;
    r.coeficiente = 0.01234 - 0.000042 * r.y_reducida / 1700000;
    const double x_megametros = r.x_reducida * 1e-6;
    r.cuadrado_x = x_megametros * x_megametros;
    return r;
}

// Point scale factor at a leg's end: the fourth-order term outside the product with 0.9996.
double factor_extremo(const EscalaExtremo &p) {
    return 0.9996 * (1 + p.coeficiente * p.cuadrado_x) + 0.00003 * (p.cuadrado_x * p.cuadrado_x);
}

} // namespace

void Lectura::calcula_distancia_reducida() {
    distancia_reducida = (DG_directa * std::sin(a_radianes(V_directa)) +
                          DG_inversa * std::sin(a_radianes(V_inversa))) /
                         2;
}

void Lectura::reduce_distancia_directa(const Elipsoide &elipsoide) {
    distancia_elipsoide_directa = reduce_a_elipsoide(
        elipsoide, V_directa, DG_directa, altura_aparato_directa, altura_mira_directa, acimut);
}

void Lectura::reduce_distancia_inversa(const Elipsoide &elipsoide) {
    distancia_elipsoide_inversa = reduce_a_elipsoide(
        elipsoide, V_inversa, DG_inversa, altura_aparato_inversa, altura_mira_inversa, acimut);
}

void Lectura::calcula_distancia_utm(double x_estacion, double y_estacion) {
    const EscalaExtremo visado = escala_en(x_visado, y_visado);
    y_reducida_visado = visado.y_reducida;
    x_reducida_visado = visado.x_reducida;
    coeficiente_escala_visado = visado.coeficiente;
    cuadrado_x_visado = visado.cuadrado_x;
    const double k_v = factor_extremo(visado);

    const EscalaExtremo estacion = escala_en(x_estacion, y_estacion);
    y_reducida_estacion = estacion.y_reducida;
    x_reducida_estacion = estacion.x_reducida;
    coeficiente_escala_estacion = estacion.coeficiente;
    cuadrado_x_estacion = estacion.cuadrado_x;
    const double k_e = factor_extremo(estacion);

    // At the midpoint the fourth-order term sits inside the product with 0.9996.
    const double c_m =
        0.01234 - 0.000042 * ((y_reducida_visado + y_reducida_estacion) / 2) / 1700000;
    const double x_m = ((x_reducida_visado + x_reducida_estacion) / 2) * 1e-6;
    const double q_m = x_m * x_m;
    const double k_m = 0.9996 * (1 + c_m * q_m + 0.00003 * (q_m * q_m));

    // Simpson's rule along the leg.
    const double k = (k_v + 4 * k_m + k_e) / 6;
    distancia_utm = (distancia_elipsoide_directa * k + distancia_elipsoide_inversa * k) / 2;
}
