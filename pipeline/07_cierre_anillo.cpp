// A ring's reductions, carried azimuths and coordinates, its closures and their tolerances.
#include "angulos.hpp"
#include "ejecucion.hpp"

#include <cmath>
#include <numbers>

namespace {

// Centring error (m) of a level of the given sensitivity (sexagesimal minutes) at a height.
// Its operation order differs from that of the weights' centring error (precisiones.cpp) and
// gives other bits; both stay as they are: the tolerances reported so far depend on this one.
double error_centrado(double sensibilidad_minutos, double altura_media) {
    const double pi = std::numbers::pi;
    // Minutes become degrees, and degrees become grads with the factor 1.111…. The sine then takes
    // grads to radians by pi/200. For example, 6 minutes give 0.1 degree, or 0.1111 grad.
    const double t = sensibilidad_minutos / 60.0 * 1.1111111111111112;
    return std::sin(t * pi / 200) * altura_media;
}

} // namespace

// Fills the legs in order, because each leg after the first starts from the coordinates, azimuth
// and height the previous leg produced. It then appends one closing entry, so lecturas holds n + 1
// entries until quita_cierres removes it. n is at least 1, because a ring is closed only on a leg.
void cierre_anillo(Ejecucion &ej, Anillo &anillo) {
    const Elipsoide &E = ej.Elegido;
    const CaracteristicasEstacion &ce = ej.caracteristicas_estacion;
    const int32_t n = anillo.n_lecturas;
    std::vector<Lectura> &L = anillo.lecturas;

    for (int32_t j = 0; j < n; ++j) {
        Lectura &l = L[j];
        // The first leg takes its station and sighted coordinates as given (the UTM values
        // inicio_anillo set) instead of carrying them. Its height starts from h1 and the geoid
        // undulation.
        if (j == 0) {
            const double xe = l.x_utm_estacion, ye = l.y_utm_estacion;
            const double xv = l.x_utm_visado, yv = l.y_utm_visado;
            l.asigna_coordenadas(xe, ye, xv, yv);
            l.reduce_distancia_directa(E);
            l.reduce_distancia_inversa(E);
            l.calcula_distancia_utm(xe, ye);
            l.calcula_contraacimut();
            l.asigna_coordenadas_utm(xe, ye, xv, yv);
            l.calcula_acimut_coordenadas(xe, ye);
            l.calcula_contraacimut_coordenadas();
            l.calcula_distancia_coordenadas(xe, ye);
            l.calcula_precisiones(ce.aumentos, ce.sensibilidad, ce.apreciacion,
                                  ce.sensibilidad_mira, ce.sensibilidad_estacion,
                                  ce.error_distanciometro, ce.caracteristica_7);
            l.calcula_desniveles();
            l.asigna_cota_inicial(ej.h1, ej.ondulacion_geoide);
            l.calcula_desnivel_medio();
            l.calcula_cota(l.cota_inicial);
            continue;
        }
        // Later legs carry from the previous leg's sighted point: its coordinates, its back
        // reading and azimuth, and its height.
        const Lectura &P = L[j - 1];
        const double xp = P.x_visado, yp = P.y_visado;
        l.calcula_distancia_reducida();
        l.transmite_acimut(P.hz_inversa, P.acimut);
        l.calcula_coordenadas(xp, yp);
        l.reduce_distancia_directa(E);
        l.reduce_distancia_inversa(E);
        l.calcula_distancia_utm(xp, yp);
        // Only the last leg, which closes on the first station, orients its back azimuth from the
        // first leg's forward reading and azimuth.
        if (j == n - 1)
            l.orienta_contraacimut(L[0].hz_directa, L[0].acimut);
        else
            l.calcula_contraacimut();
        l.calcula_coordenadas_utm(xp, yp);
        l.calcula_acimut_coordenadas(xp, yp);
        l.calcula_contraacimut_coordenadas();
        l.calcula_distancia_coordenadas(xp, yp);
        l.calcula_precisiones(ce.aumentos, ce.sensibilidad, ce.apreciacion, ce.sensibilidad_mira,
                              ce.sensibilidad_estacion, ce.error_distanciometro,
                              ce.caracteristica_7);
        l.calcula_desniveles();
        l.calcula_desnivel_medio();
        l.calcula_cota(P.cota_visado);
    }

    // Closing entry: the first leg's azimuth carried around the ring.
    Lectura cierre;
    cierre.hz_directa = L[0].hz_directa;
    // The closing entry carries the azimuth past the last leg with that leg's back reading. Its
    // difference from the first leg's azimuth is the closure.
    cierre.transmite_acimut(L[n - 1].hz_inversa, L[n - 1].acimut);
    L.push_back(cierre);
    // L[n] is the entry just appended.
    anillo.cierre_acimutal = reduce_diferencia_angular(L[0].acimut - L[n].acimut);

    // Tolerance of the azimuth closure, in grads.
    double suma_d = 0.0, suma_ap = 0.0, suma_mi = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        suma_d = suma_d + L[j].distancia_utm;
        suma_ap = suma_ap + (L[j].altura_aparato_directa + L[j].altura_aparato_inversa) / 2.0;
        suma_mi = suma_mi + (L[j].altura_mira_directa + L[j].altura_mira_inversa) / 2.0;
    }
    // D is the mean UTM length of the n legs. It divides the centring errors, which are in metres,
    // to turn them into an angle.
    const double D = suma_d / n;
    const double e_v = ce.sensibilidad / 12.0;
    const double e_e = error_centrado(ce.sensibilidad_estacion, suma_ap / n);
    const double e_s = error_centrado(ce.sensibilidad_mira, suma_mi / n);
    const double e_d = (e_e + e_s) / D * 636620.0;
    const double e_p =
        (30.9 / ce.aumentos) * (1 + (1 / std::sqrt(2.0)) * (4.0 * ce.aumentos / 100.0));
    const double e_l = ce.apreciacion / std::sqrt(2.0);
    // The components are summed in cc, since the result is divided by 10000 to give grads.
    const double e_t = std::sqrt(((e_v * e_v + e_d * e_d) + e_p * e_p) + e_l * e_l);
    // For example, n = 4 and e_t = 20 cc give sqrt(8) × 20 / 10000 ≈ 0.0057 grad.
    anillo.tolerancia_acimutal = std::sqrt(2.0 * n) * e_t / 10000.0;

    // Coordinate closures and tolerances.
    anillo.cierre_x = L[n - 1].x_visado - L[0].x_utm_estacion;
    // The closures compare the last leg's carried sighted point with the first station's given UTM
    // coordinates.
    anillo.cierre_y = L[n - 1].y_visado - L[0].y_utm_estacion;
    double suma_x = 0.0, suma_y = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        suma_x = suma_x + std::fabs(L[j].incremento_x);
        suma_y = suma_y + std::fabs(L[j].incremento_y);
    }
    // Each tolerance is 1/300 of the summed absolute increments. For example, increments summing
    // to 1500 m allow 5 m.
    anillo.tolerancia_x = 0.0033333333333333335 * suma_x;
    anillo.tolerancia_y = 0.0033333333333333335 * suma_y;
}
