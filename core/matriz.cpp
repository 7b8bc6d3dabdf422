// Matrices and vectors, and the columns of an inverse copied into place.
#include "matriz.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

Matriz crea_matriz(int32_t filas, int32_t columnas) {
    Matriz m;
    m.filas = filas;
    m.columnas = columnas;
    // The product is taken in size_t: 50000 x 50000 is 2.5e9, past the int32 range.
    m.datos.assign(static_cast<std::size_t>(filas) * static_cast<std::size_t>(columnas), 0.0);
    return m;
}

Matriz columna(const std::vector<double> &valores) {
    Matriz m = crea_matriz(static_cast<int32_t>(valores.size()), 1);
    for (std::size_t i = 0; i < valores.size(); ++i)
        m[static_cast<int32_t>(i)][0] = valores[i];
    return m;
}

void libera_matriz(Matriz &m, int32_t filas) {
    assert(filas == m.filas);
    (void)filas;
    // Assigning an empty Matriz frees datos and sets both sizes to 0.
    m = Matriz{};
}

std::vector<double> crea_vector(int32_t n) {
    return std::vector<double>(static_cast<std::size_t>(n), 0.0);
}

void libera_vector(std::vector<double> &v) {
    // Swapping with an empty temporary releases the capacity, which clear() would keep.
    std::vector<double>().swap(v);
}

// w needs at least destino.filas rows, and each entry of columnas must lie below destino.columnas.
// With columnas {5, 2}, column 0 of w lands in column 5.
void copia_columnas(const Matriz &w, const int32_t *columnas, int32_t ancho, Matriz &destino) {
    for (int32_t i = 0; i < destino.filas; ++i) {
        const double *fila = w[i];
        double *d = destino[i];
        for (int32_t c = 0; c < ancho; ++c) {
            d[columnas[c]] = fila[c];
        }
    }
}
