#include "ejecucion.hpp"

#include "error.hpp"

#include <chrono>
#include <iostream>
#include <new>
#include <thread>

Configuracion configuracion_parvane() {
    return {true, true, true};
}
Configuracion configuracion_tolvik() {
    return {false, false, false, true};
}

int ejecuta(Ejecucion &ej, int argc, const char *const argv[], std::ostream &error) {
    try {
        arranque(ej, argc, argv);
        lectura_caracteristicas(ej);
        lectura_coordenadas(ej);
        eleccion_elipsoide(ej);
        inicio_reloj(ej);
        lectura_modelo(ej);
        precisiones_test(ej);
        informe_anillos(ej);
        quita_cierres(ej);
        identificacion_incognitas(ej);
        montaje_matrices(ej);
        minimos_cuadrados(ej);
        coordenadas_finales(ej);
        elipses_error(ej);
        tiempo_transcurrido(ej);
        test_chi_cuadrado(ej);
        anota_resultados(ej);
    } catch (const ErrorEjecucion &e) {
        ej.salida.flush();
        error << e.mensaje << '\n' << std::flush;
        return 1;
    } catch (const std::bad_alloc &) {
        ej.salida.flush();
        error << "Error: memoria insuficiente para esta red\n" << std::flush;
        return 1;
    }
    ej.salida.flush();
    if (ej.configuracion.espera_al_final) {
        // The run is over; the process waits idle until the user ends it.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    return 0;
}

int principal(Configuracion configuracion, int argc, const char *const argv[]) {
    Ejecucion ej(configuracion, std::cin, std::cout, std::filesystem::path{});
    return ejecuta(ej, argc, argv, std::cerr);
}
