// The one error of a run: a Spanish message for standard error, exit code 1.
#pragma once

#include <string>

struct ErrorEjecucion {
    std::string mensaje;
};
