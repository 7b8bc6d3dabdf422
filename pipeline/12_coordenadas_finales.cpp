// Approximate and final coordinates of the unknown points, with their two files.
#include "ejecucion.hpp"
#include "fichero_matriz.hpp"

// Nothing of this phase is printed or appended: without its files there is nothing to form.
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
