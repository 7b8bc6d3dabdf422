// The solution of A x = b from an LU form by one plain substitution: the tests' reference for
// the blocked inverse.
#pragma once

#include "matriz.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

// Solves A x = b in place from the LU form of A.
inline void sustituye_lu(const Matriz &lu, int32_t n, const std::vector<double> &indices,
                         std::vector<double> &b) {
    assert(n >= 0 && lu.filas >= n && lu.columnas >= n);
    assert(indices.size() >= static_cast<std::size_t>(n) &&
           b.size() >= static_cast<std::size_t>(n));

    // Forward pass; products start at the first non-zero element.
    int32_t primero = -1;
    for (int32_t i = 0; i < n; ++i) {
        const auto p =
            static_cast<std::size_t>(static_cast<int32_t>(indices[static_cast<std::size_t>(i)]));
        double suma = b[p];
        b[p] = b[static_cast<std::size_t>(i)];
        if (primero >= 0) {
            const double *fila = lu[i];
            for (int32_t k = primero; k < i; ++k) {
                suma = suma - fila[k] * b[static_cast<std::size_t>(k)];
            }
        } else if (suma != 0.0) {
            primero = i;
        }
        b[static_cast<std::size_t>(i)] = suma;
    }
    // Back pass.
    for (int32_t i = n - 1; i >= 0; --i) {
        const double *fila = lu[i];
        double suma = b[static_cast<std::size_t>(i)];
        for (int32_t k = i + 1; k < n; ++k) {
            suma = suma - fila[k] * b[static_cast<std::size_t>(k)];
        }
        b[static_cast<std::size_t>(i)] = suma / fila[i];
    }
}
