// The ellipsoid menu and the derived ellipsoid values.
#include "ejecucion.hpp"
#include "entrada.hpp"
#include "error.hpp"

#include <cmath>
#include <ostream>

// Uses latitud1 and latitud2 as lectura_coordenadas set them, so it must run after that function.
void deriva_elipsoide(Ejecucion &ej, double semieje_mayor, double aplanamiento) {
    ej.Elegido = deriva_elipsoide(semieje_mayor, aplanamiento, ej.latitud1, ej.latitud2);
}

void eleccion_elipsoide(Ejecucion &ej) {
    if (!ej.configuracion.con_menus) {
        // Without menus, choice 2 (the WGS84 entry of the menu) is taken.
        ej.sol = 2;
    } else {
        ej.salida << "ELIGE ELIPSOIDE A UTILIZAR: \n"
                  << "\n"
                  << "1) Elipsoide Internacional \n"
                  << "2) Elipsoide WGS84 \n"
                  << "3) Otro elipsoide \n"
                  << std::flush;
        // If no answer is read, sol keeps its earlier value, and the switch judges that value.
        if (const auto respuesta = lee_entero(ej.entrada))
            ej.sol = *respuesta;
    }

    bool valido = true;
    switch (ej.sol) {
    case 1:
        deriva_elipsoide(ej, 6378388.0, 0.003367003367003367);
        break;
    case 2:
        deriva_elipsoide(ej, 6378137.0, 0.0033528106647474805);
        break;
    case 3: {
        ej.salida << "\n"
                  << "Introduce los parametros del Elipsoide que desees: \n"
                  << "a:" << std::flush;
        // A missing value becomes 0, which the check below rejects.
        const double a = lee_real(ej.entrada).value_or(0.0);
        ej.salida << "1/f:" << std::flush;
        const double inversa = lee_real(ej.entrada).value_or(0.0);
        // 1/f must be finite and greater than 1, so f lies in (0, 1). For example, 1/f = 298.257
        // gives f ≈ 0.00335.
        valido = std::isfinite(a) && a > 0 && std::isfinite(inversa) && inversa > 1;
        if (valido)
            deriva_elipsoide(ej, a, 1 / inversa);
        break;
    }
    default:
        valido = false;
    }
    // An invalid choice prints a prompt and then throws, so no ellipsoid is derived.
    if (!valido) {
        ej.salida << "Por favor introduce un elipsoide. \n" << std::flush;
        throw ErrorEjecucion{"Error: elipsoide no valido"};
    }
}
