// Variances of the unknowns and the error ellipses, with their four files.
#include "ejecucion.hpp"
#include "fichero_matriz.hpp"

#include <cmath>
#include <numbers>

// Nothing of this phase is printed or appended: without its files there is nothing to form.
void elipses_error(Ejecucion &ej) {
    if (ej.configuracion.solo_registros)
        return;
    const Matriz &vc = ej.matriz_var_covar;
    const int32_t u = vc.filas;
    std::vector<double> errores;
    for (int32_t i = 0; i < u; ++i)
        errores.push_back(vc[i][i]);
    ej.matriz_errores = columna(errores);
    escribe_fichero_ejecucion(ej, "Errores_asociados.txt", ej.matriz_errores, " %9.3lf");

    // Each pair (k-1, k) with its own variances and covariance; the angle is the direction of
    // the major axis in grads from the Y axis, in (-100, 100].
    // Successive pairs of unknowns, on past the coordinates into the orientations (the last
    // dropped when u is even): deliberate, every ellipse file written so far is laid out so.
    const double pi = std::numbers::pi;
    std::vector<double> ejes_a, ejes_b, angulos;
    for (int32_t k = 1; k + 1 < u; k += 2) {
        const double a = errores[k - 1];
        const double b = errores[k];
        const double c = vc[k - 1][k];
        const double S = a + b;
        const double R = std::sqrt(4 * (c * c) + (a - b) * (a - b));
        ejes_a.push_back(std::sqrt(0.5 * (R + S)));
        ejes_b.push_back(std::sqrt(std::fabs(0.5 * (S - R))));
        // atan2 gives -pi for a covariance of -0, or one too small to tell from it, against a
        // negative b - a: an angle of -100, the same axis as +100.
        double angulo = ((std::atan2(2 * c, b - a) / 2) * 200) / pi;
        if (angulo <= -100)
            angulo += 200;
        angulos.push_back(angulo);
    }
    ej.matriz_ejes_a = columna(ejes_a);
    ej.matriz_ejes_b = columna(ejes_b);
    ej.matriz_angulo_elipse = columna(angulos);
    escribe_fichero_ejecucion(ej, "Ejes_A.txt", ej.matriz_ejes_a, " %9.3lf");
    escribe_fichero_ejecucion(ej, "Ejes_B.txt", ej.matriz_ejes_b, " %9.3lf");
    escribe_fichero_ejecucion(ej, "Angulo_elipse.txt", ej.matriz_angulo_elipse, " %9.3lf");
}
