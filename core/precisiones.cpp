// A-priori precisions of a leg's directions and distances, and trigonometric levelling.
#include "angulos.hpp"
#include "registros.hpp"

#include <cmath>
#include <numbers>

namespace {

// Centring error in m: a level's sensitivity (sexagesimal minutes) taken as a tilt of a pole
// of height altura. The ring tolerance (pipeline/07_cierre_anillo.cpp) orders the same
// operations otherwise and gets other bits; both stay as they are: the weights computed so far
// depend on this one.
double error_centrado(double sensibilidad_minutos, double altura) {
    const double pi = std::numbers::pi;
    return std::sin((pi / 200) * ((sensibilidad_minutos / 60) * 1.1111111111111112)) * altura;
}

double precision_distancia(double e_e, double e_s, double error_distanciometro, double D) {
    const double e_e_mm = 1000 * e_e;
    const double e_s_mm = 1000 * e_s;
    const double D_km = D / 1000;
    return std::sqrt(
        ((e_e_mm * e_e_mm + e_s_mm * e_s_mm) + error_distanciometro * error_distanciometro) +
        (D_km * D_km) / 1000);
}

double precision_angular(double e_v, double e_d, double e_p, double e_l) {
    return std::sqrt(((e_v * e_v + e_d * e_d) + e_p * e_p) + e_l * e_l);
}

struct Desnivel {
    double tangente;
    double desnivel;
    double corregido;
};

Desnivel desnivel_trigonometrico(double V, double D, double altura_aparato, double altura_mira) {
    Desnivel r;
    r.tangente = (1 / std::tan(a_radianes(V))) * D;
    r.desnivel = (r.tangente + altura_aparato) - altura_mira;
    // Earth curvature and refraction together.
    r.corregido = r.desnivel + (D * D * 0.42) / 6378000;
    return r;
}

} // namespace

void Lectura::calcula_precisiones(double aumentos, double sensibilidad, double apreciacion,
                                  double sensibilidad_mira, double sensibilidad_estacion,
                                  double error_distanciometro, double /*caracteristica_7*/) {
    const double raiz2 = std::sqrt(2.0);
    const double e_v = sensibilidad / 12;
    const double e_p = ((1 / raiz2) * ((4 * aumentos) / 100) + 1) * (30.9 / aumentos);
    const double e_l = apreciacion / raiz2;
    const double e_s =
        error_centrado(sensibilidad_mira, (altura_mira_directa + altura_mira_inversa) / 2);
    const double e_e = error_centrado(sensibilidad_estacion,
                                      (altura_aparato_directa + altura_aparato_inversa) / 2);

    // Both centring errors add linearly.
    const double e_d_directa = ((e_e + e_s) / distancia_elipsoide_directa) * 636620;
    const double e_d_inversa = ((e_e + e_s) / distancia_elipsoide_inversa) * 636620;

    precision_distancia_directa =
        precision_distancia(e_e, e_s, error_distanciometro, distancia_elipsoide_directa);
    precision_angular_directa = precision_angular(e_v, e_d_directa, e_p, e_l);
    precision_distancia_inversa =
        precision_distancia(e_e, e_s, error_distanciometro, distancia_elipsoide_inversa);
    precision_angular_inversa = precision_angular(e_v, e_d_inversa, e_p, e_l);
}

void Lectura::calcula_desniveles() {
    const Desnivel directa = desnivel_trigonometrico(V_directa, distancia_elipsoide_directa,
                                                     altura_aparato_directa, altura_mira_directa);
    const Desnivel inversa = desnivel_trigonometrico(V_inversa, distancia_elipsoide_inversa,
                                                     altura_aparato_inversa, altura_mira_inversa);
    tangente_directa = directa.tangente;
    tangente_inversa = inversa.tangente;
    desnivel_directa = directa.desnivel;
    desnivel_inversa = inversa.desnivel;
    desnivel_corregido_directa = directa.corregido;
    desnivel_corregido_inversa = inversa.corregido;
}

void Lectura::asigna_cota_inicial(double h, double ondulacion) {
    cota_inicial = h - ondulacion;
}

// The reverse difference runs from target to station, hence the subtraction.
void Lectura::calcula_desnivel_medio() {
    desnivel_medio = (desnivel_corregido_directa - desnivel_corregido_inversa) / 2;
}

void Lectura::calcula_cota(double cota_estacion) {
    cota_visado = cota_estacion + desnivel_medio;
}
