// Test mode: noise on each leg as it is read, and the precisions that replace the a-priori ones.
#include "ejecucion.hpp"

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
