// The one matrix type of the system, and the LU inverse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Dense row-major matrix owning its storage.
struct Matriz {
    int32_t filas = 0;
    int32_t columnas = 0;
    std::vector<double> datos;

    double *operator[](int32_t i) { return datos.data() + static_cast<std::size_t>(i) * columnas; }
    const double *operator[](int32_t i) const {
        return datos.data() + static_cast<std::size_t>(i) * columnas;
    }
    bool operator==(const Matriz &) const = default;
};

// An r x c matrix, every element 0.0.
Matriz crea_matriz(int32_t filas, int32_t columnas);
// A column (n x 1) holding the values.
Matriz columna(const std::vector<double> &valores);
// Releases the storage; the row count is checked against the matrix.
void libera_matriz(Matriz &m, int32_t filas);
std::vector<double> crea_vector(int32_t n);
void libera_vector(std::vector<double> &v);

enum class EstadoLU {
    correcto,    // every pivot non-zero
    pivote_nulo, // some pivot was exactly zero and became 1e-20
    fila_nula,   // a row is all zeros: nothing was written
};

// Crout LU with implicit scaled partial pivoting, in place. indices[j] holds the row swapped
// with row j. On fila_nula neither a nor indices is written.
EstadoLU descompone_lu(Matriz &a, int32_t n, std::vector<double> &indices);

struct Inversion {
    EstadoLU estado = EstadoLU::correcto;
    std::optional<Matriz> inversa; // empty when estado is fila_nula
};

// Inverse of the n x n matrix m, which is left unchanged.
Inversion invierte_matriz(const Matriz &m, int32_t n);

// Receives a block of solved columns of the inverse: column c of w (its first `ancho` columns
// are used) is column columnas[c] of the inverse.
using ReceptorColumnas =
    std::function<void(const Matriz &w, const int32_t *columnas, int32_t ancho)>;

// The inverse of a without a second n x n matrix: a is decomposed in place (it holds the LU form
// afterwards) and the columns of the inverse are handed to recibe, a block at a time, in no
// fixed order. Every column is handed over once; recibe never runs twice at the same time. Large
// matrices share the blocks among the process's cores. On fila_nula nothing is handed over.
// After recibe has thrown it may still be called, for the blocks other threads were solving.
EstadoLU invierte_en_sitio(Matriz &a, int32_t n, const ReceptorColumnas &recibe);

// Writes the block's columns into destino (n x n) at their places.
void copia_columnas(const Matriz &w, const int32_t *columnas, int32_t ancho, Matriz &destino);
