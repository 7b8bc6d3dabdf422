// Memory that runs out inside the threaded decomposition and inverse: allocations made to fail
// one at a time in process, and whole tolvik runs under address-space limits.
#include "ayuda_ejecucion.hpp"
#include "hilos.hpp"
#include "matriz.hpp"
#include "productos.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Once armed, the k-th operator new on the arming thread from then on throws.
thread_local int64_t hasta_el_fallo = 0;

struct FalloDeAsignacion {
    explicit FalloDeAsignacion(int64_t k) { hasta_el_fallo = k; }
    ~FalloDeAsignacion() { hasta_el_fallo = 0; }
    FalloDeAsignacion(const FalloDeAsignacion &) = delete;
    FalloDeAsignacion &operator=(const FalloDeAsignacion &) = delete;
};

} // namespace

void *operator new(std::size_t n) {
    if (hasta_el_fallo > 0 && --hasta_el_fallo == 0)
        throw std::bad_alloc();
    if (void *p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
// Not inlined: GCC would take the free of a pointer from operator new for a mismatch.
[[gnu::noinline]] void operator delete(void *p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A thread that cannot be started for want of memory leaves its share to the threads already
// running, the caller's own among them: every task is still done once and nothing is thrown.
TEST(Reparte, UnHiloSinMemoriaParaArrancarDejaSusTareasALosDemas) {
    constexpr int32_t hilos = 4, tareas = 500;
    // On the calling thread the first allocation reserves the list of threads and allocation
    // 1 + h starts thread h.
    for (const int64_t k : {2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
        std::vector<std::atomic<int32_t>> veces(tareas);
        {
            const FalloDeAsignacion fallo(k);
            reparte(hilos, [&](const std::function<int32_t()> &siguiente) {
                for (int32_t t; (t = siguiente()) < tareas;)
                    veces[static_cast<std::size_t>(t)].fetch_add(1);
            });
        }
        for (int32_t t = 0; t < tareas; ++t)
            ASSERT_EQ(veces[static_cast<std::size_t>(t)].load(), 1) << "task " << t;
    }
}

// A block whose columns wait for earlier ones, with the k-th allocation of its call failing:
// each column takes its storage, then its place among the waiting ones, so the columns before
// the failing one are taken whole and the rest not at all. The block the waiting ones need then
// adds exactly the columns taken, and handing over the others once more completes X.
TEST(AcumulaX, TrasUnaAsignacionFallidaSoloCuentanLasColumnasTomadas) {
    constexpr int32_t n = 4;
    Matriz inversa = crea_matriz(n, n);
    Matriz aux2 = crea_matriz(n, 1);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j)
            inversa[i][j] = 1.0 / (1 + i + 3 * j);
        aux2[i][0] = 0.1 * (i + 1);
    }
    // X from the inverse's first `columnas` columns, in ascending k.
    const auto x_de = [&](int32_t columnas) {
        std::vector<double> x(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < columnas; ++j)
                x[static_cast<std::size_t>(i)] += inversa[i][j] * aux2[j][0];
        return x;
    };
    const auto bloque = [&](const std::vector<int32_t> &columnas) {
        Matriz w = crea_matriz(n, static_cast<int32_t>(columnas.size()));
        for (int32_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < columnas.size(); ++c)
                w[i][static_cast<int32_t>(c)] = inversa[i][columnas[c]];
        return w;
    };
    const std::vector<int32_t> primeras = {0, 1}, ultimas = {2, 3};
    const Matriz w_primeras = bloque(primeras), w_ultimas = bloque(ultimas);

    struct Caso {
        int64_t k;
        int32_t tomadas; // of the last two columns
    };
    // Two allocations a column; with k = 5 none fails.
    const Caso casos[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}};
    for (const Caso &caso : casos) {
        SCOPED_TRACE(testing::Message() << "allocation " << caso.k << " fails");
        Matriz x = crea_matriz(n, 1);
        AcumulaX acumula(aux2, x);
        bool lanzada = false;
        try {
            const FalloDeAsignacion fallo(caso.k);
            acumula(w_ultimas, ultimas.data(), 2);
        } catch (const std::bad_alloc &) {
            lanzada = true;
        }
        EXPECT_EQ(lanzada, caso.tomadas < 2);
        EXPECT_EQ(x.datos, x_de(0)) << "columns added before column 0 came";

        acumula(w_primeras, primeras.data(), 2);
        EXPECT_EQ(x.datos, x_de(2 + caso.tomadas));

        const std::vector<int32_t> resto(ultimas.begin() + caso.tomadas, ultimas.end());
        acumula(bloque(resto), resto.data(), static_cast<int32_t>(resto.size()));
        EXPECT_EQ(x.datos, x_de(n));
    }
}

// X summed from the inverse's columns when the k-th allocation of one receiver call fails (each
// column takes its storage, then its place among the waiting ones): the inverse ends with
// std::bad_alloc once every thread is back, and no later call meets a column left half made.
// The order, 600, shares the blocks among the cores.
TEST(AcumulaX, UnaAsignacionQueFallaEnElReceptorTerminaLaInversa) {
    constexpr int32_t n = 600;
    Matriz N = crea_matriz(n, n);
    Matriz aux2 = crea_matriz(n, 1);
    for (int32_t i = 0; i < n; ++i) {
        N[i][i] = 4.0;
        if (i > 0)
            N[i][i - 1] = N[i - 1][i] = -1.0;
        aux2[i][0] = 1.0 + i % 7;
    }
    for (const int32_t llamada : {0, 5}) {
        for (const int64_t k : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "call " << llamada << ", allocation " << k);
            Matriz a = N;
            Matriz x = crea_matriz(n, 1);
            AcumulaX acumula(aux2, x);
            std::atomic<int32_t> llamadas{0};
            EXPECT_THROW(
                invierte_en_sitio(a, n,
                                  [&](const Matriz &w, const int32_t *columnas, int32_t ancho) {
                                      const FalloDeAsignacion fallo(
                                          llamadas.fetch_add(1) == llamada ? k : 0);
                                      acumula(w, columnas, ancho);
                                  }),
                std::bad_alloc);
            const int32_t al_volver = llamadas.load();
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(llamadas.load(), al_volver) << "a receiver call after the inverse ended";
        }
    }
}

// tolvik on a 700-leg network on all cores, under address-space limits from where the run is
// refused early to where it completes, several runs at each: every run ends 0, or 1 with the
// memory message alone and nothing appended, never by a signal. The window in which an
// allocation fails inside the threaded inverse moves with the number of cores (about 70000 KiB
// on two, 95000 to 125000 on eight), so the limits are dense there. Four runs at a time, each
// in its own directory.
TEST(MemoriaLimitada, TolvikTerminaConElMensajeDeMemoriaOCompleta) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves more address space than any limit here allows";
#else
    const int64_t limites_kib[] = {60000,  65000,  70000,  75000,  95000,  100000, 105000,
                                   110000, 115000, 120000, 125000, 150000, 200000};
    constexpr int32_t veces_por_limite = 3, a_la_vez = 4;
    const std::string memoria = "Error: memoria insuficiente para esta red\n";

    const fs::path red = ayuda::copia_red_generada(700, "_red");
    struct Corrida {
        int64_t limite = 0;
        int codigo = -1;
        std::string error;
        bool anexo = false;
    };
    std::vector<Corrida> corridas;
    for (const int64_t l : limites_kib)
        for (int32_t v = 0; v < veces_por_limite; ++v)
            corridas.push_back({l, -1, {}, false});

    std::atomic<std::size_t> siguiente{0};
    std::vector<fs::path> directorios;
    std::vector<int32_t> completas(a_la_vez);
    for (int32_t h = 0; h < a_la_vez; ++h) {
        directorios.push_back(ayuda::directorio_limpio("_" + std::to_string(h)));
        for (const std::string &f : ayuda::ficheros_entrada())
            fs::copy_file(red / f, directorios.back() / f);
    }
    std::vector<std::thread> hilos;
    for (int32_t h = 0; h < a_la_vez; ++h)
        hilos.emplace_back([&, h] {
            const fs::path &dir = directorios[static_cast<std::size_t>(h)];
            for (std::size_t i; (i = siguiente.fetch_add(1)) < corridas.size();) {
                Corrida &c = corridas[i];
                const auto antes = ayuda::lee_resultados(dir);
                c.codigo =
                    ayuda::sistema(dir, "ulimit -v " + std::to_string(c.limite) + " && exec '" +
                                            BIN_TOLVIK + "' 1 >/dev/null 2>error.txt");
                c.error = ayuda::lee_fichero(dir / "error.txt");
                c.anexo = ayuda::lee_resultados(dir) != antes;
                completas[static_cast<std::size_t>(h)] += c.codigo == 0 ? 1 : 0;
            }
        });
    for (std::thread &t : hilos)
        t.join();

    std::map<int, int32_t> por_codigo;
    for (const Corrida &c : corridas) {
        ++por_codigo[c.codigo];
        EXPECT_TRUE(c.codigo == 0 || (c.codigo == 1 && c.error == memoria && !c.anexo))
            << "limit " << c.limite << " KiB: exit " << c.codigo << ", stderr \"" << c.error << "\""
            << (c.anexo ? ", records appended" : "");
    }
    // The limits reach from refusal to completion; each completed run appended one record.
    EXPECT_GT(por_codigo[0], 0);
    EXPECT_GT(por_codigo[1], 0);
    for (int32_t h = 0; h < a_la_vez; ++h)
        EXPECT_EQ(ayuda::lee_registros(directorios[static_cast<std::size_t>(h)]).size(),
                  static_cast<std::size_t>(completas[static_cast<std::size_t>(h)]));
#endif
}

} // namespace
