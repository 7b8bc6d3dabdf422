// A whole in-process tolvik run on the example and on generated networks, and the inverse of the
// normal matrix of a generated network.
#include "ejecucion.hpp"
#include "productos.hpp"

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
        const std::string orden = std::string(BIN_GENERADOR) + " '" + dir.string() + "' " +
                                  std::to_string(lados) + " >/dev/null";
        if (std::system(orden.c_str()) != 0)
            std::abort();
    }
    return dir;
}

void BM_tolvik(benchmark::State &estado) {
    const auto lados = static_cast<int>(estado.range(0));
    const fs::path dir = prepara_red(lados);
    int32_t semilla = 1;
    std::size_t m = 0, u = 0;
    for (auto _ : estado) {
        std::istringstream entrada;
        std::ostringstream salida, error;
        const std::string arg = std::to_string(semilla++);
        const char *argv[] = {"tolvik", arg.c_str()};
        Configuracion c = configuracion_tolvik();
        Ejecucion ej(c, entrada, salida, dir);
        if (ejecuta(ej, 2, argv, error) != 0)
            estado.SkipWithError(error.str().c_str());
        m = ej.red.filas.size();
        u = ej.red.columnas.size();
    }
    // Observations and unknowns of the adjustment.
    estado.counters["m"] = static_cast<double>(m);
    estado.counters["u"] = static_cast<double>(u);
    fs::remove_all(dir);
}

// The normal matrix N of a tolvik run on the generated network, formed from A and P as the run
// forms it.
Matriz matriz_normal(int lados) {
    const fs::path dir = prepara_red(lados);
    std::istringstream entrada;
    std::ostringstream salida, error;
    Ejecucion ej(configuracion_tolvik(), entrada, salida, dir);
    const char *argv[] = {"tolvik", "1"};
    if (ejecuta(ej, 2, argv, error) != 0)
        std::abort();
    fs::remove_all(dir);
    return normal_dispersa(filas_dispersas(ej.red.matriz_a), ej.red.matriz_p);
}

void BM_descompone_normal(benchmark::State &estado) {
    const Matriz N = matriz_normal(static_cast<int>(estado.range(0)));
    std::vector<double> indices = crea_vector(N.filas);
    for (auto _ : estado) {
        estado.PauseTiming();
        Matriz lu = N;
        estado.ResumeTiming();
        if (descompone_lu(lu, N.filas, indices) != EstadoLU::correcto)
            estado.SkipWithError("N singular");
        benchmark::DoNotOptimize(lu.datos.data());
    }
    estado.counters["u"] = N.filas;
}

void BM_invierte_normal(benchmark::State &estado) {
    const Matriz N = matriz_normal(static_cast<int>(estado.range(0)));
    for (auto _ : estado) {
        Inversion inv = invierte_matriz(N, N.filas);
        if (inv.estado != EstadoLU::correcto)
            estado.SkipWithError("N singular");
        benchmark::DoNotOptimize(inv.inversa->datos.data());
    }
    estado.counters["u"] = N.filas;
}

} // namespace

// 0 is the example; the others are the generator's networks of that many legs.
BENCHMARK(BM_tolvik)->Arg(0)->Arg(10)->Arg(30)->Arg(60)->Arg(100)->Arg(300)->Arg(600)->Unit(
    benchmark::kMillisecond);
// Seconds per run: a few iterations are enough.
BENCHMARK(BM_tolvik)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_invierte_normal)->Arg(60)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_descompone_normal)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
