// References the tests compare against: the dense matrix products and the text of a matrix file.
#pragma once

#include "ayuda_ejecucion.hpp"
#include "matriz.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace referencia {

// C = L M with every term added, in ascending k from 0.0: C[i][j] = sum of L[i][k] * M[k][j].
// Operands that do not fit give an empty matrix and a failure.
inline Matriz producto(const Matriz &L, const Matriz &M) {
    EXPECT_EQ(L.columnas, M.filas) << "producto";
    if (L.columnas != M.filas)
        return Matriz{};
    Matriz C = crea_matriz(L.filas, M.columnas);
    for (int32_t i = 0; i < L.filas; ++i)
        for (int32_t j = 0; j < M.columnas; ++j) {
            double suma = 0.0;
            for (int32_t k = 0; k < L.columnas; ++k)
                suma = suma + L[i][k] * M[k][j];
            C[i][j] = suma;
        }
    return C;
}

// The normal matrix in the same way: N[i][j] = sum of aux[j][k] * A[k][i], the transpose of
// aux A, for aux u x m and A m x u.
inline Matriz producto_normal(const Matriz &aux, const Matriz &A) {
    EXPECT_EQ(aux.columnas, A.filas) << "producto_normal";
    EXPECT_EQ(aux.filas, A.columnas) << "producto_normal";
    if (aux.columnas != A.filas || aux.filas != A.columnas)
        return Matriz{};
    const int32_t u = A.columnas;
    Matriz N = crea_matriz(u, u);
    for (int32_t i = 0; i < u; ++i)
        for (int32_t j = 0; j < u; ++j) {
            double suma = 0.0;
            for (int32_t k = 0; k < A.filas; ++k)
                suma = suma + aux[j][k] * A[k][i];
            N[i][j] = suma;
        }
    return N;
}

// P whole (m x m) from its diagonal (m x 1), as the run keeps it.
inline Matriz diagonal(const Matriz &p) {
    Matriz P = crea_matriz(p.filas, p.filas);
    for (int32_t k = 0; k < p.filas; ++k)
        P[k][k] = p[k][0];
    return P;
}

// The text of rows desde to hasta - 1 of a matrix file: every element of a row in the printf
// format, then a line end.
inline std::string texto_matriz(const Matriz &m, int32_t desde, int32_t hasta,
                                const char *formato) {
    std::string t;
    for (int32_t i = desde; i < hasta; ++i) {
        for (int32_t j = 0; j < m.columnas; ++j)
            t += ayuda::formato_uno(formato, m[i][j]);
        t += "\n";
    }
    return t;
}

inline std::string texto_matriz(const Matriz &m, const char *formato) {
    return texto_matriz(m, 0, m.filas, formato);
}

// The text of a one-column matrix file holding the given values.
inline std::string texto_columna(const std::vector<double> &valores, const char *formato) {
    Matriz m = crea_matriz(static_cast<int32_t>(valores.size()), 1);
    for (std::size_t i = 0; i < valores.size(); ++i)
        m[static_cast<int32_t>(i)][0] = valores[i];
    return texto_matriz(m, formato);
}

} // namespace referencia
