// The elapsed time of the run, printed in seconds.
#include "ejecucion.hpp"
#include "formato.hpp"

#include <ostream>

void tiempo_transcurrido(Ejecucion &ej) {
    const int64_t transcurrido = reloj_ms() - ej.t0;
    ej.salida << formatea("t= %f\n", static_cast<double>(transcurrido) / 1000.0) << std::flush;
}
