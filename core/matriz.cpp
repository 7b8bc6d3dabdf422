// Matrices, vectors and the LU inverse (Crout, implicit scaled partial pivoting).
//
// The loops below are reordered for the cache, never the arithmetic: every element receives its
// products in ascending k, exactly as the column-by-column Crout method and the one-vector
// substitution would apply them, so the results are the same to the last bit.
#include "matriz.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// Columns of the LU panel, columns of a tile of the trailing update, columns of the inverse
// solved together. A tile of the right-hand sides (n x bloque doubles) stays in L2.
constexpr int32_t bloque_panel = 64;
constexpr int32_t bloque_columnas = 256;
constexpr int32_t bloque_inversa = 32;

constexpr double pivote_sustituto = 1e-20;

// y[c] -= a * x[c] for c in [0, len). Fixed-length chunks let the compiler use vector
// instructions; each element still gets one product and one difference.
void resta_producto(double *__restrict y, const double *__restrict x, double a, int32_t len) {
    int32_t c = 0;
    for (; c + 8 <= len; c += 8) {
        for (int32_t t = 0; t < 8; ++t) {
            y[c + t] = y[c + t] - a * x[c + t];
        }
    }
    for (; c < len; ++c) {
        y[c] = y[c] - a * x[c];
    }
}

void intercambia_filas(Matriz &a, int32_t n, int32_t f1, int32_t f2) {
    std::swap_ranges(a[f1], a[f1] + n, a[f2]);
}

// a[i][c] -= a[i][k] * a[k][c] for c in [c0, c1), i in [i0, i1), k in [k0, k1) ascending.
void actualiza_bloque(Matriz &a, int32_t i0, int32_t i1, int32_t k0, int32_t k1, int32_t c0,
                      int32_t c1) {
    for (int32_t ct = c0; ct < c1; ct += bloque_columnas) {
        const int32_t ce = std::min(ct + bloque_columnas, c1);
        for (int32_t i = i0; i < i1; ++i) {
            double *fila = a[i];
            for (int32_t k = k0; k < k1; ++k) {
                resta_producto(fila + ct, a[k] + ct, fila[k], ce - ct);
            }
        }
    }
}

} // namespace

Matriz crea_matriz(int32_t filas, int32_t columnas) {
    Matriz m;
    m.filas = filas;
    m.columnas = columnas;
    m.datos.assign(static_cast<std::size_t>(filas) * static_cast<std::size_t>(columnas), 0.0);
    return m;
}

void libera_matriz(Matriz &m, int32_t filas) {
    assert(filas == m.filas);
    (void)filas;
    m = Matriz{};
}

std::vector<double> crea_vector(int32_t n) {
    return std::vector<double>(static_cast<std::size_t>(n), 0.0);
}

void libera_vector(std::vector<double> &v) {
    std::vector<double>().swap(v);
}

EstadoLU descompone_lu(Matriz &a, int32_t n, std::vector<double> &indices) {
    assert(n >= 0 && a.filas >= n && a.columnas >= n);
    assert(indices.size() >= static_cast<std::size_t>(n));

    // Scale of each row: the reciprocal of its largest magnitude.
    std::vector<double> escala = crea_vector(n);
    for (int32_t i = 0; i < n; ++i) {
        const double *fila = a[i];
        double mayor = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            const double v = std::fabs(fila[j]);
            if (v > mayor) {
                mayor = v;
            }
        }
        if (mayor == 0.0) {
            libera_vector(escala);
            return EstadoLU::fila_nula;
        }
        escala[static_cast<std::size_t>(i)] = 1.0 / mayor;
    }

    EstadoLU estado = EstadoLU::correcto;
    for (int32_t j0 = 0; j0 < n; j0 += bloque_panel) {
        const int32_t je = std::min(j0 + bloque_panel, n);

        // Panel columns j0..je-1: every row below j0 already holds the products of k < j0.
        for (int32_t j = j0; j < je; ++j) {
            // Pivot search; a column of not-a-number weights keeps row j.
            double mayor = 0.0;
            int32_t imax = j;
            for (int32_t i = j; i < n; ++i) {
                const double peso = std::fabs(a[i][j]) * escala[static_cast<std::size_t>(i)];
                if (peso >= mayor) {
                    mayor = peso;
                    imax = i;
                }
            }
            if (imax != j) {
                intercambia_filas(a, n, imax, j);
                escala[static_cast<std::size_t>(imax)] = escala[static_cast<std::size_t>(j)];
            }
            indices[static_cast<std::size_t>(j)] = static_cast<double>(imax);
            if (a[j][j] == 0.0) {
                a[j][j] = pivote_sustituto;
                estado = EstadoLU::pivote_nulo;
            }
            const double inverso = 1.0 / a[j][j];
            for (int32_t i = j + 1; i < n; ++i) {
                a[i][j] = a[i][j] * inverso;
            }
            // Product of step j on the rest of the panel.
            const double *filaj = a[j];
            for (int32_t i = j + 1; i < n; ++i) {
                double *fila = a[i];
                resta_producto(fila + j + 1, filaj + j + 1, fila[j], je - j - 1);
            }
        }

        // Upper rows of the panel, right of it: products of k = j0..i-1.
        for (int32_t i = j0 + 1; i < je; ++i) {
            actualiza_bloque(a, i, i + 1, j0, i, je, n);
        }
        // Trailing matrix: products of k = j0..je-1.
        actualiza_bloque(a, je, n, j0, je, je, n);
    }

    libera_vector(escala);
    return estado;
}

void sustituye_lu(const Matriz &lu, int32_t n, const std::vector<double> &indices,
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

Inversion invierte_matriz(const Matriz &m, int32_t n) {
    assert(n >= 0 && m.filas >= n && m.columnas >= n);

    Matriz lu = crea_matriz(n, n);
    for (int32_t i = 0; i < n; ++i) {
        std::copy(m[i], m[i] + n, lu[i]);
    }
    std::vector<double> indices = crea_vector(n);
    const EstadoLU estado = descompone_lu(lu, n, indices);
    if (estado == EstadoLU::fila_nula) {
        libera_matriz(lu, n);
        libera_vector(indices);
        return Inversion{EstadoLU::fila_nula, std::nullopt};
    }

    // The interchanges move the 1 of unit column orden[t] to row t, where its forward pass
    // starts. Column t of w solves for unit column orden[t].
    std::vector<int32_t> orden(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        orden[static_cast<std::size_t>(i)] = i;
    }
    for (int32_t i = 0; i < n; ++i) {
        const auto p =
            static_cast<std::size_t>(static_cast<int32_t>(indices[static_cast<std::size_t>(i)]));
        std::swap(orden[static_cast<std::size_t>(i)], orden[p]);
    }

    Matriz w = crea_matriz(n, n);
    for (int32_t i = 0; i < n; ++i) {
        w[i][i] = 1.0;
    }
    for (int32_t t0 = 0; t0 < n; t0 += bloque_inversa) {
        const int32_t te = std::min(t0 + bloque_inversa, n);
        // Forward pass: column t takes the products of k = t..i-1.
        for (int32_t i = t0 + 1; i < n; ++i) {
            double *fila = w[i];
            const double *filalu = lu[i];
            for (int32_t k = t0; k < i; ++k) {
                const int32_t tfin = std::min(k + 1, te);
                resta_producto(fila + t0, w[k] + t0, filalu[k], tfin - t0);
            }
        }
        // Back pass: products of k = i+1..n-1, then the division by the pivot.
        for (int32_t i = n - 1; i >= 0; --i) {
            double *fila = w[i];
            const double *filalu = lu[i];
            for (int32_t k = i + 1; k < n; ++k) {
                resta_producto(fila + t0, w[k] + t0, filalu[k], te - t0);
            }
            const double pivote = filalu[i];
            for (int32_t t = t0; t < te; ++t) {
                fila[t] = fila[t] / pivote;
            }
        }
    }

    Matriz inversa = crea_matriz(n, n);
    for (int32_t i = 0; i < n; ++i) {
        const double *fila = w[i];
        double *destino = inversa[i];
        for (int32_t t = 0; t < n; ++t) {
            destino[orden[static_cast<std::size_t>(t)]] = fila[t];
        }
    }
    libera_matriz(w, n);
    libera_matriz(lu, n);
    libera_vector(indices);
    return Inversion{estado, std::move(inversa)};
}
