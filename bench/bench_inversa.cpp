// invierte_matriz on normal-like symmetric positive definite matrices.
#include "matriz.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// A fixed-seed linear congruential generator fills a symmetric matrix with entries in [-0.5, 0.5),
// and n is then added to the diagonal. Each diagonal entry is at least n - 0.5, which exceeds the
// largest off-diagonal row sum of 0.5(n - 1), so the matrix is diagonally dominant and positive
// definite.
Matriz matriz_de_prueba(int32_t n) {
    Matriz m = crea_matriz(n, n);
    uint32_t estado = 12345;
    auto siguiente = [&] {
        estado = estado * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 lie in [0, 1); subtracting 0.5 centres them.
        return static_cast<double>(estado >> 8) / 16777216.0 - 0.5;
    };
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            const double v = siguiente();
            m[i][j] = v;
            m[j][i] = v;
        }
    for (int32_t i = 0; i < n; ++i)
        m[i][i] += n;
    return m;
}

void BM_invierte_matriz(benchmark::State &estado) {
    const auto n = static_cast<int32_t>(estado.range(0));
    const Matriz m = matriz_de_prueba(n);
    for (auto _ : estado) {
        Inversion inv = invierte_matriz(m, n);
        benchmark::DoNotOptimize(inv.inversa->datos.data());
    }
    // This records n so that Complexity(oNCubed) can fit the times against n.
    estado.SetComplexityN(n);
}

} // namespace

BENCHMARK(BM_invierte_matriz)
    ->Arg(24)
    ->Arg(100)
    ->Arg(300)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNCubed);
