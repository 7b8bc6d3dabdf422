// The run: its two configurations, the phases in order, the one error path, the entry function.
#include "ejecucion.hpp"

#include "error.hpp"

#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <thread>

Configuracion configuracion_parvane() {
    return {true, true, true};
}
Configuracion configuracion_tolvik() {
    return {false, false, false, true};
}

namespace {

// The console first, then the one line on standard error; the exit code of a failed run.
int termina_con_error(Ejecucion &ej, std::ostream &error, const std::string &mensaje) {
    ej.salida.flush();
    error << mensaje << '\n' << std::flush;
    return 1;
}

} // namespace

int ejecuta(Ejecucion &ej, int argc, const char *const argv[], std::ostream &error) {
    try {
        comprueba_anexo_pendiente(ej);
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
        return termina_con_error(ej, error, e.what());
    } catch (const std::bad_alloc &) {
        return termina_con_error(ej, error, "Error: memoria insuficiente para esta red");
    } catch (const std::exception &e) {
        return termina_con_error(ej, error,
                                 std::string("Error: fallo interno inesperado: ") + e.what());
    } catch (...) {
        return termina_con_error(ej, error, "Error: fallo interno inesperado de tipo desconocido");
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
    // A file-size limit then fails the write, which is reported, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    Ejecucion ej(configuracion, std::cin, std::cout, std::filesystem::path{});
    return ejecuta(ej, argc, argv, std::cerr);
}
