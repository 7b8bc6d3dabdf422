// A whole in-process tolvik run on the example and on generated networks.
#include "ejecucion.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char *const nombres_entrada[] = {"CARACTERISTICAS_ESTACION.txt",
                                       "COORDENADAS_MODELO_SINTETICO.txt", "Modelo_sintetico.txt"};

// A scratch working directory with the network of the given number of legs (0: the example).
fs::path prepara_red(int lados) {
    const fs::path dir = fs::temp_directory_path() /
                         ("bench_red_" + std::to_string(::getpid()) + "_" + std::to_string(lados));
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (lados == 0) {
        for (const char *f : nombres_entrada)
            fs::copy_file(fs::path(DIR_EJEMPLO) / f, dir / f);
    } else {
        const std::string orden =
            std::string(BIN_GENERADOR) + " '" + dir.string() + "' " + std::to_string(lados);
        if (std::system(orden.c_str()) != 0)
            std::abort();
    }
    return dir;
}

void BM_tolvik(benchmark::State &estado) {
    const auto lados = static_cast<int>(estado.range(0));
    const fs::path dir = prepara_red(lados);
    int32_t semilla = 1;
    for (auto _ : estado) {
        std::istringstream entrada;
        std::ostringstream salida, error;
        const std::string arg = std::to_string(semilla++);
        const char *argv[] = {"tolvik", arg.c_str()};
        Configuracion c = configuracion_tolvik();
        Ejecucion ej(c, entrada, salida, dir);
        if (ejecuta(ej, 2, argv, error) != 0)
            estado.SkipWithError(error.str().c_str());
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_tolvik)->Arg(0)->Arg(60)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
