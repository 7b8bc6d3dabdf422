// Approximate and final coordinates, variances and error ellipses.
#include "anexo.hpp"
#include "ejecucion.hpp"

#include <cmath>

namespace {

Matriz columna(const std::vector<double> &valores) {
    Matriz m = crea_matriz(static_cast<int32_t>(valores.size()), 1);
    for (std::size_t i = 0; i < valores.size(); ++i)
        m[static_cast<int32_t>(i)][0] = valores[i];
    return m;
}

} // namespace

void escribe_fichero_ejecucion(const Ejecucion &ej, const char *nombre, const Matriz &m,
                               const char *formato) {
    if (ej.configuracion.con_ficheros_por_ejecucion)
        escribe_matriz(ej.directorio, nombre, m, formato);
}

// Neither phase prints or appends anything: without their files there is nothing to form.
void coordenadas_finales(Ejecucion &ej) {
    if (ej.configuracion.solo_registros)
        return;
    const Red &red = ej.red;
    std::vector<double> coordenadas;
    // Not reset between points: a point that no leg reaches keeps the previous pair.
    double coordenadaX = 0, coordenadaY = 0;
    for (const std::string &nombre : red.puntos) {
        if (!tiene_incognitas(red, nombre))
            continue;
        for (const Anillo &anillo : red.anillos)
            for (const Lectura &l : anillo.lecturas)
                if (l.punto_visado == nombre) {
                    coordenadaX = l.x_visado;
                    coordenadaY = l.y_visado;
                }
        coordenadas.push_back(coordenadaX);
        coordenadas.push_back(coordenadaY);
    }
    ej.matriz_coord_aprox = columna(coordenadas);
    escribe_fichero_ejecucion(ej, "Coord_aprox.txt", ej.matriz_coord_aprox, " %9.3lf ");

    const int32_t n = ej.matriz_coord_aprox.filas;
    ej.matriz_coord_finales = crea_matriz(n, 1);
    for (int32_t i = 0; i < n; ++i)
        ej.matriz_coord_finales[i][0] = ej.matriz_coord_aprox[i][0] + ej.matriz_x[i][0];
    escribe_fichero_ejecucion(ej, "Coord_finales.txt", ej.matriz_coord_finales, " %9.3lf");
}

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
    const double pi = std::acos(-1.0);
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
