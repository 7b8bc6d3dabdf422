// Work shared among the process's cores.
#include "hilos.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

// Counts the CPUs in the calling thread's affinity mask. A failed query gives 1, and a mask of 96
// CPUs gives 64.
int32_t nucleos_disponibles() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0) {
        return 1;
    }
    return std::min(nucleos_maximos, std::max(1, CPU_COUNT(&cpus)));
}

void reparte(int32_t hilos, const std::function<void(const std::function<int32_t()> &)> &trabaja) {
    std::atomic<int32_t> contador{0};
    std::atomic<bool> parar{false};
    std::mutex cerrojo;
    std::exception_ptr fallo;
    // Once parar is set, every call returns the int32 maximum, which is past any task count, so
    // each worker's loop ends. Before that, fetch_add hands out 0, 1, 2, and so on, each number to
    // one caller only.
    const std::function<int32_t()> siguiente = [&] {
        return parar.load() ? std::numeric_limits<int32_t>::max() : contador.fetch_add(1);
    };
    auto hilo = [&] {
        try {
            trabaja(siguiente);
        } catch (...) {
            // Only the first exception is kept; later ones are dropped.
            const std::lock_guard<std::mutex> guarda(cerrojo);
            if (!fallo) {
                fallo = std::current_exception();
            }
            parar.store(true);
        }
    };
    std::vector<std::thread> otros;
    otros.reserve(static_cast<std::size_t>(hilos)); // no reallocation once threads run
    for (int32_t h = 1; h < hilos; ++h) {
        try {
            otros.emplace_back(hilo);
        } catch (const std::system_error &) {
            break; // fewer threads: every task is still taken
        } catch (const std::bad_alloc &) {
            break; // no memory for the thread's state: the same
        }
    }
    hilo();
    // All threads are joined before returning or rethrowing, since they use this frame's locals by
    // reference.
    for (std::thread &t : otros) {
        t.join();
    }
    if (fallo) {
        std::rethrow_exception(fallo);
    }
}
