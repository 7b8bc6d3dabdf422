// Observation file, test-mode noise, ring reductions, closures and the ring report.
#include "angulos.hpp"
#include "ejecucion.hpp"
#include "entrada.hpp"
#include "formato.hpp"

#include <cmath>
#include <ostream>

void lectura_modelo(Ejecucion &ej) {
    ej.lecturas_anillo = 0;
    ej.a = Anillo{};
    const std::string fichero = "Modelo_sintetico.txt";
    const std::vector<LineaEntrada> lineas = lee_lineas(ej.directorio, fichero);
    ej.indice_linea = 0;

    for (const LineaEntrada &linea : lineas) {
        const Campos c = corta_campos(linea.texto);
        auto campo = [&](std::size_t k) { return numero_finito(c, k, fichero, linea.numero); };
        Lectura l;
        l.estacion = std::string(c[0]);
        l.punto_visado = std::string(c[1]);
        l.altura_aparato_directa = campo(2);
        l.altura_aparato_inversa = campo(3);
        l.altura_mira_directa = campo(4);
        l.altura_mira_inversa = campo(5);
        l.hz_directa = campo(6);
        l.hz_inversa = campo(7);
        l.V_directa = campo(8);
        l.V_inversa = campo(9);
        l.DG_directa = campo(10);
        l.DG_inversa = campo(11);

        // Noise for every mode but 0; only mode 1 also replaces the precisions (precisiones_test).
        // Deliberate: the result series computed so far depend on it.
        if (ej.modo_test != 0)
            ruido_test(ej, l);
        if (ej.lecturas_anillo == 0) {
            if (ej.red.anillos.empty())
                campo(12); // the starting azimuth, read below, must be finite too
            inicio_anillo(ej, l, c[12]);
        }

        ej.lecturas_anillo += 1;
        ej.a.lecturas.push_back(l);

        if (l.punto_visado == ej.a.lecturas[0].estacion) {
            ej.a.n_lecturas = ej.lecturas_anillo;
            cierre_anillo(ej, ej.a);
            ej.red.anillos.push_back(ej.a);
            ej.lecturas_anillo = 0;
        }
    }
}

void ruido_test(Ejecucion &ej, Lectura &l) {
    const auto k = static_cast<std::size_t>(ej.indice_linea);
    if (ej.sigma_angular.size() <= k) {
        ej.sigma_angular.resize(k + 1, 0.0);
        ej.sigma_distancia.resize(k + 1, 0.0);
    }
    Generador &g = ej.generador;
    ej.sigma_angular[k] = 0.01;
    l.hz_directa = g.genera_ruido_gaussiano(l.hz_directa, ej.sigma_angular[k]);
    l.hz_inversa = g.genera_ruido_gaussiano(l.hz_inversa, ej.sigma_angular[k]);
    l.V_directa = g.genera_ruido_gaussiano(l.V_directa, ej.sigma_angular[k]);
    l.V_inversa = g.genera_ruido_gaussiano(l.V_inversa, ej.sigma_angular[k]);
    ej.sigma_angular[k] = ej.sigma_angular[k] * 10000.0;
    ej.sigma_distancia[k] = l.DG_directa / 2000000.0 + 0.004;
    l.DG_directa = g.genera_ruido_gaussiano(l.DG_directa, ej.sigma_distancia[k]);
    l.DG_inversa = g.genera_ruido_gaussiano(l.DG_inversa, ej.sigma_distancia[k]);
    ej.sigma_distancia[k] = ej.sigma_distancia[k] * 1000.0;
    ej.indice_linea += 1;
}

void inicio_anillo(Ejecucion &ej, Lectura &l, std::string_view campo_acimut) {
    if (ej.red.anillos.empty()) {
        l.acimut = convierte_numero(campo_acimut);
        l.calcula_utm_estacion(ej.Elegido, ej.latitud1, ej.longitud1);
        l.calcula_utm_visado(ej.Elegido, ej.latitud2, ej.longitud2);
        return;
    }
    ej.a = Anillo{};
    // The last matching entry wins, for each of the two groups of values.
    for (const Anillo &anillo : ej.red.anillos) {
        for (const Lectura &L : anillo.lecturas) {
            if (l.punto_visado == L.estacion && l.estacion == L.punto_visado) {
                l.x_utm_estacion = L.x_visado;
                l.y_utm_estacion = L.y_visado;
                l.acimut = L.contraacimut;
            } else if (l.punto_visado == L.punto_visado) {
                l.x_utm_visado = L.x_visado;
                l.y_utm_visado = L.y_visado;
            }
        }
    }
}

namespace {

// Centring error (m) of a level of the given sensitivity (sexagesimal minutes) at a height.
// Its operation order differs from that of the weights' centring error (precisiones.cpp) and
// gives other bits; both stay as they are: the tolerances reported so far depend on this one.
double error_centrado(double sensibilidad_minutos, double altura_media) {
    const double pi = std::acos(-1.0);
    const double t = sensibilidad_minutos / 60.0 * 1.1111111111111112;
    return std::sin(t * pi / 200) * altura_media;
}

} // namespace

void cierre_anillo(Ejecucion &ej, Anillo &anillo) {
    const Elipsoide &E = ej.Elegido;
    const CaracteristicasEstacion &ce = ej.caracteristicas_estacion;
    const int32_t n = anillo.n_lecturas;
    std::vector<Lectura> &L = anillo.lecturas;

    for (int32_t j = 0; j < n; ++j) {
        Lectura &l = L[j];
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
        const Lectura &P = L[j - 1];
        const double xp = P.x_visado, yp = P.y_visado;
        l.calcula_distancia_reducida();
        l.transmite_acimut(P.hz_inversa, P.acimut);
        l.calcula_coordenadas(xp, yp);
        l.reduce_distancia_directa(E);
        l.reduce_distancia_inversa(E);
        l.calcula_distancia_utm(xp, yp);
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
    cierre.transmite_acimut(L[n - 1].hz_inversa, L[n - 1].acimut);
    L.push_back(cierre);
    anillo.cierre_acimutal = reduce_diferencia_angular(L[0].acimut - L[n].acimut);

    // Tolerance of the azimuth closure, in grads.
    double suma_d = 0.0, suma_ap = 0.0, suma_mi = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        suma_d = suma_d + L[j].distancia_utm;
        suma_ap = suma_ap + (L[j].altura_aparato_directa + L[j].altura_aparato_inversa) / 2.0;
        suma_mi = suma_mi + (L[j].altura_mira_directa + L[j].altura_mira_inversa) / 2.0;
    }
    const double D = suma_d / n;
    const double e_v = ce.sensibilidad / 12.0;
    const double e_e = error_centrado(ce.sensibilidad_estacion, suma_ap / n);
    const double e_s = error_centrado(ce.sensibilidad_mira, suma_mi / n);
    const double e_d = (e_e + e_s) / D * 636620.0;
    const double e_p =
        (30.9 / ce.aumentos) * (1 + (1 / std::sqrt(2.0)) * (4.0 * ce.aumentos / 100.0));
    const double e_l = ce.apreciacion / std::sqrt(2.0);
    const double e_t = std::sqrt(((e_v * e_v + e_d * e_d) + e_p * e_p) + e_l * e_l);
    anillo.tolerancia_acimutal = std::sqrt(2.0 * n) * e_t / 10000.0;

    // Coordinate closures and tolerances.
    anillo.cierre_x = L[n - 1].x_visado - L[0].x_utm_estacion;
    anillo.cierre_y = L[n - 1].y_visado - L[0].y_utm_estacion;
    double suma_x = 0.0, suma_y = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        suma_x = suma_x + std::fabs(L[j].incremento_x);
        suma_y = suma_y + std::fabs(L[j].incremento_y);
    }
    anillo.tolerancia_x = 0.0033333333333333335 * suma_x;
    anillo.tolerancia_y = 0.0033333333333333335 * suma_y;
}

void precisiones_test(Ejecucion &ej) {
    // Mode 1 only, though every non-zero mode adds noise: other modes keep the a-priori
    // precisions. Deliberate: the result series computed so far depend on it.
    if (ej.modo_test != 1)
        return;
    std::size_t k = 0;
    for (Anillo &anillo : ej.red.anillos) {
        for (int32_t j = 0; j < anillo.n_lecturas; ++j, ++k) {
            Lectura &l = anillo.lecturas[j];
            l.precision_angular_directa = ej.sigma_angular[k];
            l.precision_angular_inversa = ej.sigma_angular[k];
            l.precision_distancia_directa = ej.sigma_distancia[k];
            l.precision_distancia_inversa = ej.sigma_distancia[k];
        }
    }
}

void informe_anillos(Ejecucion &ej) {
    std::string texto;
    for (std::size_t r = 0; r < ej.red.anillos.size(); ++r) {
        const Anillo &anillo = ej.red.anillos[r];
        anade_formato(texto, "********* Anillo: %d **************\n", static_cast<int>(r + 1));
        for (std::size_t j = 0; j + 1 < anillo.lecturas.size(); ++j) {
            const Lectura &l = anillo.lecturas[j];
            texto += "\n\nBASE:";
            texto += l.punto_visado;
            texto += '\n';
            anade_formato(texto, "Azimut: %.4f \n", l.acimut);
            anade_formato(texto, "X: %.3f \n", l.x_visado);
            anade_formato(texto, "Y: %.3f \n", l.y_visado);
            anade_formato(texto, "H sin corregir: %.3f \n", l.cota_visado);
        }
        texto += "\n";
        anade_formato(texto, "Error cierre acimutal: %.3f \n", anillo.cierre_acimutal);
        anade_formato(texto, "Tolerancia cierre acimutal: %.3f \n", anillo.tolerancia_acimutal);
        anade_formato(texto, "Error en X: %.3f \n", anillo.cierre_x);
        anade_formato(texto, "Error en Y: %.3f \n", anillo.cierre_y);
        anade_formato(texto, "Tolerancia en coordenadas X: %.3f \n", anillo.tolerancia_x);
        anade_formato(texto, "Tolerancia en coordenadas Y: %.3f \n", anillo.tolerancia_y);
        texto += "\n";
    }
    ej.salida << texto << std::flush;
}

void quita_cierres(Ejecucion &ej) {
    for (Anillo &anillo : ej.red.anillos)
        anillo.lecturas.pop_back();
}
