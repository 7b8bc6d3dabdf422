// The ring report on the console, then the closing entries taken off the rings.
#include "ejecucion.hpp"
#include "formato.hpp"

#include <ostream>

// Builds the report for all rings in one string and writes it with a single flush. Rings are
// numbered from 1.
void informe_anillos(Ejecucion &ej) {
    std::string texto;
    for (std::size_t r = 0; r < ej.red.anillos.size(); ++r) {
        const Anillo &anillo = ej.red.anillos[r];
        anade_formato(texto, "********* Anillo: %d **************\n", static_cast<int>(r + 1));
        // The condition j + 1 < size skips the closing entry cierre_anillo appended, so this must
        // run before quita_cierres. A ring whose only entry is that closing entry lists no bases.
        for (std::size_t j = 0; j + 1 < anillo.lecturas.size(); ++j) {
            const Lectura &l = anillo.lecturas[j];
            // Each base is a leg's sighted point, with its carried azimuth, coordinates and
            // uncorrected height.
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

// Drops exactly one entry per ring, the closing entry, after which lecturas.size() equals
// n_lecturas again. A second call would drop a real leg.
void quita_cierres(Ejecucion &ej) {
    for (Anillo &anillo : ej.red.anillos)
        anillo.lecturas.pop_back();
}
