// The inverse from the LU form, a block of unit columns at a time; the blocks are shared among
// the cores. lu_interno.hpp says why the results are exact.
#include "hilos.hpp"
#include "lu_interno.hpp"
#include "matriz.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

using lu_interno::bloque_inversa;
using lu_interno::es_finita;
using lu_interno::orden_paralelo;
using lu_interno::resta_producto;

// y[c] -= multiplicadores[k] * w[k][c] for c in [c0, c1), for each row k of [inicio, fin) in
// turn. Eight columns stay in registers across all the rows.
void resta_filas(double *__restrict y, const Matriz &w, const double *multiplicadores,
                 const int32_t *inicio, const int32_t *fin, int32_t c0, int32_t c1) {
    int32_t c = c0;
    for (; c + 8 <= c1; c += 8) {
        double s0 = y[c], s1 = y[c + 1], s2 = y[c + 2], s3 = y[c + 3];
        double s4 = y[c + 4], s5 = y[c + 5], s6 = y[c + 6], s7 = y[c + 7];
        for (const int32_t *k = inicio; k != fin; ++k) {
            const double m = multiplicadores[*k];
            const double *__restrict x = w[*k] + c;
            s0 = s0 - m * x[0];
            s1 = s1 - m * x[1];
            s2 = s2 - m * x[2];
            s3 = s3 - m * x[3];
            s4 = s4 - m * x[4];
            s5 = s5 - m * x[5];
            s6 = s6 - m * x[6];
            s7 = s7 - m * x[7];
        }
        y[c] = s0;
        y[c + 1] = s1;
        y[c + 2] = s2;
        y[c + 3] = s3;
        y[c + 4] = s4;
        y[c + 5] = s5;
        y[c + 6] = s6;
        y[c + 7] = s7;
    }
    if (c < c1) {
        for (const int32_t *k = inicio; k != fin; ++k) {
            resta_producto(y + c, w[*k] + c, multiplicadores[*k], c1 - c);
        }
    }
}

// The forward-pass form over the block of unit columns t0..t0+ancho-1: row k gives products to
// columns c <= k - t0 only. Rows [inicio, fin) ascend.
void resta_filas_triangular(double *y, const Matriz &w, const double *multiplicadores,
                            const int32_t *inicio, const int32_t *fin, int32_t t0, int32_t ancho) {
    const int32_t *k = std::lower_bound(inicio, fin, t0);
    for (int32_t c = 0; c < ancho; c += 8) {
        const int32_t cfin = std::min(c + 8, ancho);
        while (k != fin && *k < t0 + c) {
            ++k;
        }
        // Rows that reach only part of these columns come first, being the lower ones.
        const int32_t *p = k;
        for (; p != fin && *p - t0 + 1 < cfin; ++p) {
            resta_producto(y + c, w[*p] + c, multiplicadores[*p], *p - t0 + 1 - c);
        }
        resta_filas(y, w, multiplicadores, p, fin, c, cfin);
    }
}

// Columns of the non-zero entries of each row of the LU form (NaN and infinities included):
// below the diagonal in inferior, above it in superior.
struct PatronLU {
    std::vector<int32_t> inicio_inferior, inferior, inicio_superior, superior;
};

PatronLU patron_lu(const Matriz &lu, int32_t n) {
    PatronLU p;
    p.inicio_inferior.push_back(0);
    p.inicio_superior.push_back(0);
    for (int32_t i = 0; i < n; ++i) {
        const double *fila = lu[i];
        for (int32_t k = 0; k < i; ++k) {
            if (fila[k] != 0.0) {
                p.inferior.push_back(k);
            }
        }
        for (int32_t k = i + 1; k < n; ++k) {
            if (fila[k] != 0.0) {
                p.superior.push_back(k);
            }
        }
        p.inicio_inferior.push_back(static_cast<int32_t>(p.inferior.size()));
        p.inicio_superior.push_back(static_cast<int32_t>(p.superior.size()));
    }
    return p;
}

// The unit columns orden[t0..te) solved together in w, one contiguous row of bloque_inversa
// doubles per row of the matrix; column c of w is unit column orden[t0 + c].
// A row of w is final for the forward pass once its own products are in, and for the back
// pass once divided; finita[k] tells whether row k is finite. While every row met so far is,
// only the non-zero entries of the LU form are visited.
void resuelve_bloque(const Matriz &lu, int32_t n, const PatronLU &patron, int32_t t0, int32_t te,
                     Matriz &w, std::vector<uint8_t> &finita) {
    const int32_t ancho = te - t0;
    std::fill(w.datos.begin(), w.datos.end(), 0.0);
    for (int32_t t = t0; t < te; ++t) {
        w[t][t - t0] = 1.0;
    }
    // Forward pass: column c takes the products of k = t0 + c .. i-1.
    bool todas_finitas = true;
    for (int32_t i = t0; i < n; ++i) {
        double *fila = w[i];
        const double *filalu = lu[i];
        const auto ii = static_cast<std::size_t>(i);
        if (i > t0 && todas_finitas) {
            const int32_t *inicio = patron.inferior.data() + patron.inicio_inferior[ii];
            const int32_t *fin = patron.inferior.data() + patron.inicio_inferior[ii + 1];
            resta_filas_triangular(fila, w, filalu, inicio, fin, t0, ancho);
        } else if (i > t0) {
            for (int32_t k = t0; k < i; ++k) {
                if (filalu[k] == 0.0 && finita[static_cast<std::size_t>(k)] != 0) {
                    continue;
                }
                resta_producto(fila, w[k], filalu[k], std::min(k + 1, te) - t0);
            }
        }
        finita[ii] = es_finita(fila, ancho) ? 1 : 0;
        todas_finitas = todas_finitas && finita[ii] != 0;
    }
    // Back pass: products of k = i+1..n-1, then the division by the pivot.
    todas_finitas = true;
    for (int32_t i = n - 1; i >= 0; --i) {
        double *fila = w[i];
        const double *filalu = lu[i];
        const auto ii = static_cast<std::size_t>(i);
        if (todas_finitas) {
            resta_filas(fila, w, filalu, patron.superior.data() + patron.inicio_superior[ii],
                        patron.superior.data() + patron.inicio_superior[ii + 1], 0, ancho);
        } else {
            for (int32_t k = i + 1; k < n; ++k) {
                if (filalu[k] == 0.0 && finita[static_cast<std::size_t>(k)] != 0) {
                    continue;
                }
                resta_producto(fila, w[k], filalu[k], ancho);
            }
        }
        const double pivote = filalu[i];
        for (int32_t c = 0; c < ancho; ++c) {
            fila[c] = fila[c] / pivote;
        }
        finita[ii] = es_finita(fila, ancho) ? 1 : 0;
        todas_finitas = todas_finitas && finita[ii] != 0;
    }
}

} // namespace

EstadoLU invierte_en_sitio(Matriz &a, int32_t n, const ReceptorColumnas &recibe) {
    assert(n >= 0 && a.filas >= n && a.columnas >= n);

    std::vector<double> indices = crea_vector(n);
    const EstadoLU estado = descompone_lu(a, n, indices);
    if (estado == EstadoLU::fila_nula) {
        return estado;
    }

    // The interchanges move the 1 of unit column orden[t] to row t, where its forward pass
    // starts.
    std::vector<int32_t> orden(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        orden[static_cast<std::size_t>(i)] = i;
    }
    for (int32_t i = 0; i < n; ++i) {
        const auto p =
            static_cast<std::size_t>(static_cast<int32_t>(indices[static_cast<std::size_t>(i)]));
        std::swap(orden[static_cast<std::size_t>(i)], orden[p]);
    }
    const PatronLU patron = patron_lu(a, n);

    // The blocks are independent of each other: each thread takes the next one, solves it in
    // its own storage and hands it over under the lock, so recibe never runs twice at once.
    // They are taken in the order of the first column of the inverse they hold, so that a
    // receiver that needs the columns in ascending order holds few of them back.
    const int32_t bloques = (n + bloque_inversa - 1) / bloque_inversa;
    std::vector<int32_t> primera(static_cast<std::size_t>(bloques));
    std::vector<int32_t> turno(static_cast<std::size_t>(bloques));
    for (int32_t b = 0; b < bloques; ++b) {
        const auto inicio = orden.begin() + b * bloque_inversa;
        const auto fin = orden.begin() + std::min((b + 1) * bloque_inversa, n);
        primera[static_cast<std::size_t>(b)] = *std::min_element(inicio, fin);
        turno[static_cast<std::size_t>(b)] = b;
    }
    std::sort(turno.begin(), turno.end(), [&](int32_t x, int32_t y) {
        return primera[static_cast<std::size_t>(x)] < primera[static_cast<std::size_t>(y)];
    });
    const int32_t hilos = n < orden_paralelo ? 1 : std::min(nucleos_disponibles(), bloques);
    std::mutex cerrojo;
    reparte(hilos, [&](const std::function<int32_t()> &siguiente) {
        Matriz w = crea_matriz(n, bloque_inversa);
        std::vector<uint8_t> finita(static_cast<std::size_t>(n));
        for (int32_t s; (s = siguiente()) < bloques;) {
            const int32_t t0 = turno[static_cast<std::size_t>(s)] * bloque_inversa;
            const int32_t te = std::min(t0 + bloque_inversa, n);
            resuelve_bloque(a, n, patron, t0, te, w, finita);
            const std::lock_guard<std::mutex> guarda(cerrojo);
            recibe(w, orden.data() + t0, te - t0);
        }
    });
    return estado;
}

Inversion invierte_matriz(const Matriz &m, int32_t n) {
    assert(n >= 0 && m.filas >= n && m.columnas >= n);

    Matriz lu = crea_matriz(n, n);
    for (int32_t i = 0; i < n; ++i) {
        std::copy(m[i], m[i] + n, lu[i]);
    }
    Matriz inversa = crea_matriz(n, n);
    const EstadoLU estado =
        invierte_en_sitio(lu, n, [&](const Matriz &w, const int32_t *columnas, int32_t ancho) {
            copia_columnas(w, columnas, ancho, inversa);
        });
    if (estado == EstadoLU::fila_nula) {
        return Inversion{EstadoLU::fila_nula, std::nullopt};
    }
    return Inversion{estado, std::move(inversa)};
}
