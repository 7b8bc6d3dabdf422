// The run's clock: a steady clock in milliseconds, started before the observations are read.
#include "ejecucion.hpp"

#include <chrono>

int64_t reloj_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void inicio_reloj(Ejecucion &ej) {
    ej.t0 = reloj_ms();
}
