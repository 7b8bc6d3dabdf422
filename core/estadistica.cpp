// Residual classes and the chi-square statistic.
#include "estadistica.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

// Counts rows primera .. primera+cuenta-1 of the residual column (those that exist) into
// half-sigma classes centred on 0. The expected counts come from unit-wide normal classes
// instead; the mismatch is deliberate: every statistic computed so far depends on it.
void cuenta_clases(std::array<double, 5> &frecuencias, const Matriz &residuos, int32_t primera,
                   int32_t cuenta) {
    // The range is clipped to rows that exist; an empty or fully outside range counts nothing.
    const int32_t inicio = std::max(primera, 0);
    const int32_t fin = static_cast<int32_t>(
        std::min(static_cast<int64_t>(primera) + cuenta, static_cast<int64_t>(residuos.filas)));
    if (fin <= inicio) {
        return;
    }
    const double numero = static_cast<double>(fin - inicio);

    double suma = 0.0;
    for (int32_t i = inicio; i < fin; ++i) {
        suma = suma + residuos[i][0];
    }
    const double media = suma / numero;
    double suma_cuadrados = 0.0;
    for (int32_t i = inicio; i < fin; ++i) {
        const double dif = residuos[i][0] - media;
        suma_cuadrados = suma_cuadrados + dif * dif;
    }
    // This is the sample deviation with n - 1. A single row gives 0/0, which is NaN, so every
    // comparison below fails and nothing is counted.
    const double s = std::sqrt(suma_cuadrados / (numero - 1.0));
    const double d = s / 2.0;

    const double menos_3d = -3.0 * d;
    const double menos_2d = -2.0 * d;
    const double menos_d = -d;
    const double mas_2d = 2.0 * d;
    const double mas_3d = 3.0 * d;
    // With s = 2, d is 1 and the classes are [-3,-2], (-2,-1], (-1,1], (1,2] and (2,3]. The middle
    // class is twice as wide, and residuals beyond ±3d fall in no class.
    for (int32_t i = inicio; i < fin; ++i) {
        const double x = residuos[i][0];
        int32_t clase = -1;
        if (menos_3d <= x && x <= menos_2d) {
            clase = 0;
        } else if (menos_2d < x && x <= menos_d) {
            clase = 1;
        } else if (menos_d < x && x <= d) {
            clase = 2;
        } else if (d < x && x <= mas_2d) {
            clase = 3;
        } else if (mas_2d < x && x <= mas_3d) {
            clase = 4;
        }
        if (clase >= 0) {
            frecuencias[static_cast<std::size_t>(clase)] =
                frecuencias[static_cast<std::size_t>(clase)] + 1.0;
        }
    }
}

} // namespace

void ClasesResiduos::calcula_probabilidades_normales() {
    const double pi = std::numbers::pi;
    const double h = 0.01;
    // Class i spans [i-2.5, i-1.5] and is integrated by the midpoint rule with 100 steps of 0.01.
    // For i=0, the first point is -2.495.
    for (int32_t i = 0; i < 5; ++i) {
        const double a = static_cast<double>(i) - 2.5;
        double suma = 0.0;
        for (int32_t j = 0; j < 100; ++j) {
            const double x = static_cast<double>(j) * h + a + h / 2.0;
            suma = std::exp(-x * x / 2.0) / std::sqrt(2.0 * pi) + suma;
        }
        probabilidades_clase[static_cast<std::size_t>(i)] = suma * h;
    }
}

void ClasesResiduos::clasifica_residuos_angulares(const Matriz &residuos, int32_t primera,
                                                  int32_t cuenta) {
    // Only this call clears the counts, so it must run before clasifica_residuos_distancias for
    // the two to add up.
    frecuencias_clase.fill(0.0);
    cuenta_clases(frecuencias_clase, residuos, primera, cuenta);
}

void ClasesResiduos::clasifica_residuos_distancias(const Matriz &residuos, int32_t primera,
                                                   int32_t cuenta) {
    cuenta_clases(frecuencias_clase, residuos, primera, cuenta);
}

// probabilidades is overwritten with expected counts, so a second call on the same array would
// scale them again.
double calcula_chi_cuadrado(std::array<double, 5> &probabilidades,
                            const std::array<double, 5> &frecuencias, int32_t &gll) {
    gll = 0;
    double n = 0.0;
    for (std::size_t i = 0; i < 5; ++i) {
        n = n + frecuencias[i];
    }
    for (std::size_t i = 0; i < 5; ++i) {
        probabilidades[i] = probabilidades[i] * n;
    }
    double chi = 0.0;
    for (std::size_t i = 0; i < 5; ++i) {
        const double esperada = probabilidades[i];
        // Classes expected below 4 are dropped. With 20 residuals, the expected counts are about
        // 1.2, 4.8, 7.7, 4.8 and 1.2, so the outer two are skipped and gll is 3.
        if (esperada >= 4.0) {
            const double dif = frecuencias[i] - esperada;
            chi = dif * dif / esperada + chi;
            gll = gll + 1;
        }
    }
    return chi;
}
