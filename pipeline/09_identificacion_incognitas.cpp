// The points, the rows (observations) and the columns (unknowns) of the adjustment.
#include "ejecucion.hpp"
#include "error.hpp"
#include "filas.hpp"

// A point gets unknowns unless it is the first or second station of the first ring, which stay
// fixed, or its name is empty. The first ring must have at least two legs.
bool tiene_incognitas(const Red &red, const std::string &nombre) {
    return nombre != red.anillos[0].lecturas[0].estacion &&
           nombre != red.anillos[0].lecturas[1].estacion && !nombre.empty();
}

void identificacion_incognitas(Ejecucion &ej) {
    Red &red = ej.red;
    // These checks come before tiene_incognitas reads anillos[0].lecturas[1].
    if (red.anillos.empty())
        throw ErrorEjecucion{"Error: ningun anillo se cierra en el fichero Modelo_sintetico.txt"};
    if (red.anillos[0].n_lecturas < 2)
        throw ErrorEjecucion{
            "Error: el primer anillo de Modelo_sintetico.txt tiene menos de dos lados"};

    for (const Anillo &anillo : red.anillos) {
        for (const Lectura &l : anillo.lecturas) {
            // A name is added only when existe_punto does not find it, in the order stations and
            // sighted points are met.
            if (!existe_punto(red, l.estacion))
                red.puntos.push_back(l.estacion);
            if (!existe_punto(red, l.punto_visado))
                red.puntos.push_back(l.punto_visado);
        }
    }

    double n = 0.0;
    for (const Anillo &anillo : red.anillos)
        n = n + anillo.n_lecturas;
    // num_dir is 2(n - 1) direction rows over all rings. For example, rings of 4 and 3 legs give
    // 12.
    ej.num_dir = (n - 1) + (n - 1);

    int32_t k = 0;
    for (int32_t r = 0; r < static_cast<int32_t>(red.anillos.size()); ++r) {
        const Anillo &anillo = red.anillos[r];
        for (int32_t j = 0; j < static_cast<int32_t>(anillo.lecturas.size()); ++j) {
            // The first leg of the first ring gets no rows, which matches the n - 1 above. The row
            // count holds only once quita_cierres has removed the closing entries.
            if (r == 0 && j == 0)
                continue;
            const Lectura &l = anillo.lecturas[j];
            red.filas.push_back({l.estacion, l.punto_visado, r, j, k});
            // Each other leg gives a direct and a reverse direction row, numbered consecutively.
            red.filas.push_back({l.punto_visado, l.estacion, r, j, k + 1});
            k += 2;
        }
    }
    // One distance row per leg follows, with the same skip, numbered from num_dir onward.
    // montaje_matrices splits the rows at num_dir.
    for (int32_t r = 0; r < static_cast<int32_t>(red.anillos.size()); ++r) {
        const Anillo &anillo = red.anillos[r];
        for (int32_t j = 0; j < static_cast<int32_t>(anillo.lecturas.size()); ++j) {
            if (r == 0 && j == 0)
                continue;
            const Lectura &l = anillo.lecturas[j];
            red.filas.push_back({l.estacion, l.punto_visado, r, j, k});
            k += 1;
        }
    }

    // X and Y columns come first, in pairs per point, then one e column per point, in the same
    // point order. For example, 3 free points give X/Y in columns 0–5 and e in columns 6–8.
    int32_t c = 0;
    for (const std::string &nombre : red.puntos) {
        if (!tiene_incognitas(red, nombre))
            continue;
        red.columnas.push_back({nombre, c, "X"});
        red.columnas.push_back({nombre, c + 1, "Y"});
        c += 2;
    }
    for (const std::string &nombre : red.puntos) {
        if (!tiene_incognitas(red, nombre))
            continue;
        red.columnas.push_back({nombre, c, "e"});
        c += 1;
    }
}
