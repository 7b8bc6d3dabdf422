// Output files: the matrix file layout and the run's appended records.
#pragma once

#include "matriz.hpp"

#include <filesystem>
#include <string>
#include <vector>

// Rows desde..hasta-1 of m, one per line, every element written with formato.
std::string texto_matriz(const Matriz &m, int32_t desde, int32_t hasta, const char *formato);

// Rewrites the file with the whole matrix. Throws ErrorEjecucion naming the file when it
// cannot be opened, written or closed.
void escribe_matriz(const std::filesystem::path &directorio, const std::string &nombre,
                    const Matriz &m, const char *formato);

struct Registro {
    std::string fichero;
    std::string texto;
};

// Appends every record to its file, all or none, under an exclusive lock on the first file and
// with SIGINT and SIGTERM deferred. On any failure every file is cut back to its former size
// and ErrorEjecucion names the file at fault.
void anexa_registros(const std::filesystem::path &directorio,
                     const std::vector<Registro> &registros);
