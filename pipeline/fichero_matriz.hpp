// The matrix file format: a matrix as text, a matrix file, a run's own matrix files.
#pragma once

#include "matriz.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

struct Ejecucion;

// Rows desde..hasta-1 of m, one per line, every element written with formato.
std::string texto_matriz(const Matriz &m, int32_t desde, int32_t hasta, const char *formato);

// Rewrites the file with the whole matrix. Throws ErrorEjecucion naming the file when it
// cannot be opened, written or closed.
void escribe_matriz(const std::filesystem::path &directorio, const std::string &nombre,
                    const Matriz &m, const char *formato);

// Writes a per-run matrix file, for the program that writes them.
void escribe_fichero_ejecucion(const Ejecucion &ej, const char *nombre, const Matriz &m,
                               const char *formato);
