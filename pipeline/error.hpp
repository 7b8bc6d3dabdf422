// The one error of a run: a Spanish message for standard error, exit code 1.
#pragma once

#include <stdexcept>
#include <string>

struct ErrorEjecucion : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The error of a file that cannot be opened, written or closed.
inline ErrorEjecucion no_se_puede_escribir(const std::string &nombre) {
    return ErrorEjecucion{"Error: no se puede escribir el fichero " + nombre};
}
