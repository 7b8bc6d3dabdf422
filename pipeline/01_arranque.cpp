// Start-up: the seed, the banner and the mode menu.
#include "ejecucion.hpp"
#include "entrada.hpp"

#include <ostream>

void arranque(Ejecucion &ej, int argc, const char *const argv[]) {
    // The seed is 2 when no argument is given, and it is set before the generator is started with
    // it below.
    ej.semilla = argc > 1 ? convierte_semilla(argv[1]) : 2;
    ej.generador.inicia_generador(ej.semilla);

    ej.salida << "CALCULO DE COORDENADAS APROXIMADAS" << '\n' << std::flush;
    ej.salida << "\n" << '\n' << std::flush;

    // Without menus the run is always test mode 1 and nothing is read from the input.
    if (!ej.configuracion.con_menus) {
        ej.modo_test = 1;
        return;
    }
    ej.salida << "\n"
              << "Elige el modelo a utilizar: \n"
              << "\n"
              << "0) Modo Real \n"
              << "1) Modo Test \n"
              << std::flush;
    // If no answer is read, modo_test keeps the value it already held.
    if (const auto respuesta = lee_ocho_bits(ej.entrada))
        ej.modo_test = *respuesta;
}
