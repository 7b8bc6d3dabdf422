// genera_red: writes the three input files of a synthetic traverse network.
//
//   genera_red <directorio> [numero_de_lados]      (3 to 5000 legs, 10 by default)
//
// The network and its files come from red_sintetica.hpp.
#include "red_sintetica.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Writes the text, then closes the stream before checking it, so a failure to open, write or flush
// all end up in the one check below and are reported by path.
bool escribe(const std::filesystem::path &ruta, const std::string &contenido) {
    std::ofstream f(ruta);
    f << contenido;
    f.close();
    if (!f) {
        std::cerr << "genera_red: no se puede escribir " << ruta.string() << "\n";
        return false;
    }
    return true;
}

} // namespace

// Exit status is 1 for bad arguments, a failed construction or a failed write, and 0 otherwise.
int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "uso: genera_red <directorio> [numero_de_lados]\n";
        return 1;
    }
    int32_t numero_lados = 10;
    if (argc == 3) {
        char *fin = nullptr;
        const long n = std::strtol(argv[2], &fin, 10);
        // The empty-string test is needed because strtol leaves fin at the start of "", which
        // already points at '\0'; a trailing character, as in "12x", leaves fin on the 'x' and is
        // rejected.
        if (*argv[2] == '\0' || *fin != '\0' || n < 3 || n > red_sintetica::lados_maximos) {
            std::cerr << "genera_red: el numero de lados debe ser un entero entre 3 y "
                      << red_sintetica::lados_maximos << "\n";
            return 1;
        }
        numero_lados = static_cast<int32_t>(n);
    }
    const std::filesystem::path directorio = argv[1];
    std::error_code error;
    // Uses the error_code overload, so this never throws; a directory that cannot be made shows up
    // later as a write failure.
    std::filesystem::create_directories(directorio, error);

    red_sintetica::RedSintetica generada;
    try {
        generada = red_sintetica::construye(numero_lados);
    } catch (const std::exception &e) {
        std::cerr << "genera_red: " << e.what() << "\n";
        return 1;
    }
    const red_sintetica::Red &red = generada.red;

    // The || chain stops at the first failing file, leaving any earlier files already written.
    if (!escribe(directorio / "CARACTERISTICAS_ESTACION.txt", generada.caracteristicas) ||
        !escribe(directorio / "COORDENADAS_MODELO_SINTETICO.txt", generada.coordenadas) ||
        !escribe(directorio / "Modelo_sintetico.txt", generada.modelo)) {
        return 1;
    }
    std::cout << "anillos: " << red.anillos.size() << ", lados: " << numero_lados
              << ", puntos: " << red.puntos.size() << "\n";
    return 0;
}
