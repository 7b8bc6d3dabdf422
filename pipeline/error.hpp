// The one error of a run: a Spanish message for standard error, exit code 1.
#pragma once

#include <stdexcept>

struct ErrorEjecucion : std::runtime_error {
    using std::runtime_error::runtime_error;
};
