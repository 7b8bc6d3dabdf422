// Products of the least squares, skipping exact zeros.
//
// Why skipping gives the same bits. In round-to-nearest x + y is -0.0 only when x and y are both
// -0.0, so a sum that starts at +0.0 is never -0.0. Adding a term that is +0.0 or -0.0 therefore
// leaves it unchanged: s + (+-0) = s when s is not zero, and +0 + (+-0) = +0. A product is such a
// zero when one factor is +-0 and the other is finite; zero times an infinity or a NaN is NaN,
// so a term is skipped only when its other factor is known to be finite. The terms that remain
// are added in ascending k, as in the dense sum.
#include "productos.hpp"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

// Rows of M: the columns whose element is not +-0 (infinities and NaN included), and whether
// every element of the row is finite.
struct PatronFilas {
    std::vector<int32_t> inicio; // row k: columnas[inicio[k]] .. columnas[inicio[k + 1] - 1]
    std::vector<int32_t> columnas;
    std::vector<uint8_t> finita;
};

PatronFilas patron_filas(const Matriz &M) {
    PatronFilas p;
    p.inicio.reserve(static_cast<std::size_t>(M.filas) + 1);
    p.finita.reserve(static_cast<std::size_t>(M.filas));
    p.inicio.push_back(0);
    for (int32_t k = 0; k < M.filas; ++k) {
        const double *fila = M[k];
        bool finita = true;
        for (int32_t j = 0; j < M.columnas; ++j) {
            if (fila[j] != 0.0)
                p.columnas.push_back(j);
            finita = finita && std::isfinite(fila[j]);
        }
        p.inicio.push_back(static_cast<int32_t>(p.columnas.size()));
        p.finita.push_back(finita ? 1 : 0);
    }
    return p;
}

// Element (i, j) of L M is added into destino[i * paso_i + j * paso_j], which holds 0.0 on entry.
// Row i takes the rows k of M in ascending order, so each element gets its terms in ascending k.
void acumula_producto(const Matriz &L, const Matriz &M, double *destino, std::size_t paso_i,
                      std::size_t paso_j) {
    assert(L.columnas == M.filas);
    const PatronFilas p = patron_filas(M);
    for (int32_t i = 0; i < L.filas; ++i) {
        const double *fila = L[i];
        double *c = destino + static_cast<std::size_t>(i) * paso_i;
        for (int32_t k = 0; k < L.columnas; ++k) {
            const double a = fila[k];
            const auto kk = static_cast<std::size_t>(k);
            if (a == 0.0 && p.finita[kk] != 0)
                continue; // every term of this k is +-0
            const double *mk = M[k];
            if (std::isfinite(a)) {
                // Only the zeros of row k are left out: a finite a times +-0 is +-0.
                for (int32_t t = p.inicio[kk]; t < p.inicio[kk + 1]; ++t) {
                    const auto j =
                        static_cast<std::size_t>(p.columnas[static_cast<std::size_t>(t)]);
                    c[j * paso_j] = c[j * paso_j] + a * mk[j];
                }
            } else {
                for (int32_t j = 0; j < M.columnas; ++j) {
                    const auto jj = static_cast<std::size_t>(j);
                    c[jj * paso_j] = c[jj * paso_j] + a * mk[j];
                }
            }
        }
    }
}

} // namespace

Matriz producto(const Matriz &L, const Matriz &M) {
    Matriz C = crea_matriz(L.filas, M.columnas);
    acumula_producto(L, M, C.datos.data(), static_cast<std::size_t>(M.columnas), 1);
    return C;
}

Matriz producto_normal(const Matriz &aux, const Matriz &A) {
    assert(aux.columnas == A.filas && aux.filas == A.columnas);
    // Row j of aux A is column j of N: N[i][j] = sum over k of aux[j][k] * A[k][i].
    Matriz N = crea_matriz(A.columnas, A.columnas);
    acumula_producto(aux, A, N.datos.data(), 1, static_cast<std::size_t>(A.columnas));
    return N;
}

FilasDispersas filas_dispersas(const Matriz &A) {
    FilasDispersas d;
    d.columnas = A.columnas;
    d.inicio.reserve(static_cast<std::size_t>(A.filas) + 1);
    d.inicio.push_back(0);
    for (int32_t k = 0; k < A.filas; ++k) {
        const double *fila = A[k];
        for (int32_t j = 0; j < A.columnas; ++j)
            if (fila[j] != 0.0) {
                d.columna.push_back(j);
                d.valor.push_back(fila[j]);
            }
        d.inicio.push_back(static_cast<int32_t>(d.columna.size()));
    }
    return d;
}

namespace {

// aux[j][k] for an entry v = A[k][j] of row k.
double aux_de(double v, const Matriz &p, int32_t k) {
    return 0.0 + v * p[k][0];
}

} // namespace

bool productos_dispersos_validos(const FilasDispersas &A, const Matriz &p, const Matriz &U) {
    const auto m = static_cast<int32_t>(A.inicio.size()) - 1;
    assert(p.filas == m && U.filas == m);
    for (int32_t k = 0; k < m; ++k) {
        if (!std::isfinite(p[k][0]) || !std::isfinite(U[k][0]))
            return false;
        for (int32_t t = A.inicio[static_cast<std::size_t>(k)];
             t < A.inicio[static_cast<std::size_t>(k) + 1]; ++t) {
            const double v = A.valor[static_cast<std::size_t>(t)];
            if (!std::isfinite(v) || !std::isfinite(aux_de(v, p, k)))
                return false;
        }
    }
    return true;
}

Matriz normal_dispersa(const FilasDispersas &A, const Matriz &p) {
    const int32_t u = A.columnas;
    Matriz N = crea_matriz(u, u);
    const auto m = static_cast<int32_t>(A.inicio.size()) - 1;
    for (int32_t k = 0; k < m; ++k) {
        const auto t0 = static_cast<std::size_t>(A.inicio[static_cast<std::size_t>(k)]);
        const auto t1 = static_cast<std::size_t>(A.inicio[static_cast<std::size_t>(k) + 1]);
        for (std::size_t tj = t0; tj < t1; ++tj) {
            const int32_t j = A.columna[tj];
            const double aux = aux_de(A.valor[tj], p, k);
            for (std::size_t ti = t0; ti < t1; ++ti) {
                double &n = N[A.columna[ti]][j];
                n = n + aux * A.valor[ti];
            }
        }
    }
    return N;
}

Matriz aux_dispersa(const FilasDispersas &A, const Matriz &p) {
    const auto m = static_cast<int32_t>(A.inicio.size()) - 1;
    Matriz aux = crea_matriz(A.columnas, m);
    for (int32_t k = 0; k < m; ++k)
        for (int32_t t = A.inicio[static_cast<std::size_t>(k)];
             t < A.inicio[static_cast<std::size_t>(k) + 1]; ++t) {
            const auto tt = static_cast<std::size_t>(t);
            aux[A.columna[tt]][k] = aux_de(A.valor[tt], p, k);
        }
    return aux;
}

Matriz aux2_dispersa(const FilasDispersas &A, const Matriz &p, const Matriz &U) {
    const auto m = static_cast<int32_t>(A.inicio.size()) - 1;
    Matriz aux2 = crea_matriz(A.columnas, 1);
    for (int32_t k = 0; k < m; ++k)
        for (int32_t t = A.inicio[static_cast<std::size_t>(k)];
             t < A.inicio[static_cast<std::size_t>(k) + 1]; ++t) {
            const auto tt = static_cast<std::size_t>(t);
            double &s = aux2[A.columna[tt]][0];
            s = s + aux_de(A.valor[tt], p, k) * U[k][0];
        }
    return aux2;
}

Matriz diagonal_densa(const Matriz &p) {
    Matriz P = crea_matriz(p.filas, p.filas);
    for (int32_t k = 0; k < p.filas; ++k)
        P[k][k] = p[k][0];
    return P;
}

Matriz producto_diagonal(const Matriz &L, const Matriz &p) {
    assert(L.columnas == p.filas);
    Matriz C = crea_matriz(L.filas, L.columnas);
    for (int32_t i = 0; i < L.filas; ++i)
        for (int32_t j = 0; j < L.columnas; ++j)
            C[i][j] = 0.0 + L[i][j] * p[j][0];
    return C;
}

void AcumulaX::operator()(const Matriz &w, const int32_t *columnas, int32_t ancho) {
    for (int32_t c = 0; c < ancho; ++c) {
        // Whole before it joins the waiting ones: a failed allocation leaves no empty column.
        std::vector<double> columna(static_cast<std::size_t>(x_.filas));
        for (int32_t i = 0; i < x_.filas; ++i)
            columna[static_cast<std::size_t>(i)] = w[i][c];
        pendientes_.emplace(columnas[c], std::move(columna));
    }
    for (auto p = pendientes_.begin(); p != pendientes_.end() && p->first == siguiente_;
         p = pendientes_.erase(p), ++siguiente_) {
        const double b = aux2_[siguiente_][0];
        for (int32_t i = 0; i < x_.filas; ++i)
            x_[i][0] = x_[i][0] + p->second[static_cast<std::size_t>(i)] * b;
    }
}
