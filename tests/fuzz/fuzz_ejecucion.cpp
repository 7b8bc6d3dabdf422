// A whole tolvik-like run on three fuzzed input files. The input is split at NUL bytes into
// the station characteristics, the fixed points and the observations; a part that is missing
// leaves its file missing. The run must end with 0 and finite records, or with 1, one
// "Error:" line and nothing appended.
#include "ejecucion.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bounds that keep one input well under a second: the whole input, and the observation lines
// (each adds three rows and up to three unknowns to a dense system).
constexpr std::size_t tamano_maximo = 4096;
constexpr std::size_t lineas_maximas = 64;

const char *const entradas[] = {"CARACTERISTICAS_ESTACION.txt", "COORDENADAS_MODELO_SINTETICO.txt",
                                "Modelo_sintetico.txt"};
const char *const resultados[] = {"Matriz_R_a.txt", "Matriz_R_d.txt", "Sigma.txt",
                                  "Aceptada_denegada_angulos.txt", "TestChiCuadrado.txt"};

[[noreturn]] void falla(const char *que, const std::string &detalle) {
    std::fprintf(stderr, "fuzz_ejecucion: %s\n%s\n", que, detalle.c_str());
    std::abort();
}

// The scratch directory of this process, named after its pid so that tools/fuzz.sh removes it:
// libFuzzer ends with _Exit, past any atexit handler.
const fs::path &directorio() {
    static const fs::path dir = [] {
        std::string plantilla = "/tmp/fuzz_ejecucion." + std::to_string(::getpid()) + ".XXXXXX";
        if (::mkdtemp(plantilla.data()) == nullptr)
            falla("no se puede crear el directorio temporal", plantilla);
        return fs::path(plantilla);
    }();
    return dir;
}

std::string lee(const fs::path &ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool empieza(std::string_view texto, std::string_view prefijo) {
    return texto.substr(0, prefijo.size()) == prefijo;
}

// Every line of a record file holds finite numbers only.
void comprueba_finitos(const std::string &nombre, const std::string &texto) {
    std::istringstream lineas(texto);
    for (std::string linea; std::getline(lineas, linea);) {
        const char *p = linea.c_str();
        for (;;) {
            char *fin = nullptr;
            const double v = std::strtod(p, &fin);
            if (fin == p)
                break;
            if (!std::isfinite(v))
                falla("valor no finito en un fichero de resultados", nombre + ": " + linea);
            p = fin;
        }
        if (linea.find_first_not_of(" 0123456789.-") != std::string::npos)
            falla("texto ajeno en un fichero de resultados", nombre + ": " + linea);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tamano) {
    if (tamano > tamano_maximo)
        return 0;
    const std::string_view todo(reinterpret_cast<const char *>(datos), tamano);
    std::vector<std::string_view> partes;
    for (std::size_t inicio = 0;;) {
        const std::size_t fin = partes.size() < 2 ? todo.find('\0', inicio) : todo.npos;
        if (fin == todo.npos) {
            partes.push_back(todo.substr(inicio));
            break;
        }
        partes.push_back(todo.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    if (partes.size() == 3 && static_cast<std::size_t>(std::count(
                                  partes[2].begin(), partes[2].end(), '\n')) >= lineas_maximas)
        return 0;

    const fs::path &dir = directorio();
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        fs::remove_all(e.path());
    for (std::size_t k = 0; k < partes.size(); ++k) {
        std::ofstream f(dir / entradas[k], std::ios::binary);
        f.write(partes[k].data(), static_cast<std::streamsize>(partes[k].size()));
    }

    Configuracion configuracion = configuracion_tolvik();
    configuracion.espera_al_final = false;
    std::istringstream consola;
    std::ostringstream salida, error;
    Ejecucion ej(configuracion, consola, salida, dir);
    const char *argv[] = {"tolvik", "7"};
    const int codigo = ejecuta(ej, 2, argv, error);
    const std::string mensaje = error.str();

    if (codigo == 1) {
        if (!empieza(mensaje, "Error: ") || mensaje.back() != '\n' ||
            mensaje.find('\n') != mensaje.size() - 1)
            falla("un fallo sin una linea \"Error: \"", mensaje);
        // A missing file is reported unless an earlier file already stopped the run with a
        // message that names it.
        if (partes.size() < 3) {
            const std::string esperado = std::string("Error: no se puede abrir el fichero ") +
                                         entradas[partes.size()] + "\n";
            bool antes = false;
            for (std::size_t k = 0; k < partes.size(); ++k)
                antes = antes || mensaje.find(entradas[k]) != std::string::npos;
            if (mensaje != esperado && !antes)
                falla("fichero ausente con otro mensaje", mensaje);
        }
        for (const char *r : resultados)
            if (fs::exists(dir / r) && fs::file_size(dir / r) != 0)
                falla("una ejecucion fallida anade un registro", r);
        return 0;
    }
    if (codigo != 0)
        falla("codigo de salida distinto de 0 y 1", std::to_string(codigo));
    if (!mensaje.empty())
        falla("una ejecucion correcta escribe en la salida de error", mensaje);
    if (partes.size() < 3)
        falla("una ejecucion sin sus tres ficheros termina bien", std::to_string(partes.size()));
    if (salida.str().find("t= ") == std::string::npos)
        falla("falta la linea del tiempo", salida.str());
    if (!std::isfinite(ej.sigma0) || !std::isfinite(ej.chi_cuadrado))
        falla("sigma0 o el estadistico no son finitos", mensaje);

    const auto filas = ej.red.filas.size();
    const auto num_dir = static_cast<std::size_t>(ej.num_dir);
    const std::size_t lineas_esperadas[] = {num_dir + 1, filas - num_dir + 1, 1, 1, 1};
    for (std::size_t k = 0; k < 5; ++k) {
        const std::string texto = lee(dir / resultados[k]);
        if (texto.empty() || texto.back() != '\n' ||
            static_cast<std::size_t>(std::count(texto.begin(), texto.end(), '\n')) !=
                lineas_esperadas[k])
            falla("registro con otro numero de lineas", resultados[k]);
        comprueba_finitos(resultados[k], texto);
    }
    return 0;
}
