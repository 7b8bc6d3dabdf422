// The Crout LU decomposition with implicit scaled partial pivoting, in place; the tiles right of
// each panel are shared among the cores. lu_interno.hpp says why the results are exact.
#include "hilos.hpp"
#include "lu_interno.hpp"
#include "matriz.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace {

using lu_interno::bloque_columnas;
using lu_interno::bloque_panel;
using lu_interno::es_finita;
using lu_interno::orden_paralelo;
using lu_interno::resta_producto;
using lu_interno::tesela_paralela;

// Zeros between two non-zero elements of a row that are still updated rather than split into
// two runs: a short run costs more in calls than it saves in products.
constexpr int32_t hueco_maximo = 8;

// A pivot of exactly zero becomes 1e-20 so that the decomposition goes on to report the state
// (pivote_nulo) rather than divide by zero; callers go by the state, not by the values it gives.
constexpr double pivote_sustituto = 1e-20;

// Part of a row that multiplies in the updates: the runs [inicio, fin) outside which every
// element is +-0, and whether every element is finite. Without skipping it is one run over the
// whole part and counts as not finite, so that every product is taken.
struct PatronFila {
    std::vector<std::pair<int32_t, int32_t>> tramos;
    bool finita = false;
};

void describe_fila(const double *fila, int32_t c0, int32_t c1, bool salta, PatronFila &p) {
    p.tramos.clear();
    if (!salta) {
        p.tramos.emplace_back(c0, c1);
        p.finita = false;
        return;
    }
    p.finita = es_finita(fila + c0, c1 - c0);
    for (int32_t c = c0; c < c1; ++c) {
        if (fila[c] == 0.0) {
            continue;
        }
        if (!p.tramos.empty() && c - p.tramos.back().second <= hueco_maximo) {
            p.tramos.back().second = c + 1;
        } else {
            p.tramos.emplace_back(c, c + 1);
        }
    }
}

// y[c] -= m * x[c] for c in [c0, c1), leaving out the products that are exactly zero.
void resta_fila(double *y, const double *x, double m, const PatronFila &p, int32_t c0, int32_t c1) {
    if (m == 0.0 && p.finita) {
        return;
    }
    if (!std::isfinite(m)) {
        resta_producto(y + c0, x + c0, m, c1 - c0);
        return;
    }
    for (const auto &[inicio, fin] : p.tramos) {
        if (inicio >= c1) {
            break;
        }
        const int32_t a = std::max(inicio, c0);
        const int32_t b = std::min(fin, c1);
        if (a < b) {
            resta_producto(y + a, x + a, m, b - a);
        }
    }
}

// The pivot search's step for row i: its weight |v| times its scale; equal weights go to the
// later row.
inline void pesa(double v, double escala, int32_t i, double &mayor, int32_t &imax) {
    const double peso = std::fabs(v) * escala;
    if (peso >= mayor) {
        mayor = peso;
        imax = i;
    }
}

void intercambia_filas(Matriz &a, int32_t n, int32_t f1, int32_t f2) {
    std::swap_ranges(a[f1], a[f1] + n, a[f2]);
}

// Rows i0..i1-1 take the products of rows k0..k1-1 (patrones[k - k0]) over columns c0..c1-1,
// k ascending for each element.
void actualiza_bloque(Matriz &a, int32_t i0, int32_t i1, int32_t k0, int32_t k1, int32_t c0,
                      int32_t c1, const std::vector<PatronFila> &patrones) {
    for (int32_t ct = c0; ct < c1; ct += bloque_columnas) {
        const int32_t ce = std::min(ct + bloque_columnas, c1);
        for (int32_t i = i0; i < i1; ++i) {
            double *fila = a[i];
            for (int32_t k = k0; k < k1; ++k) {
                resta_fila(fila, a[k], fila[k], patrones[static_cast<std::size_t>(k - k0)], ct, ce);
            }
        }
    }
}

// True when no element of the leading n x n block is NaN, infinite or -0.
bool admite_saltos(const Matriz &a, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const double *fila = a[i];
        for (int32_t j = 0; j < n; ++j) {
            if (!std::isfinite(fila[j]) || (fila[j] == 0.0 && std::signbit(fila[j]))) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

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

    const bool salta = admite_saltos(a, n);
    const int32_t trabajadores = n < orden_paralelo ? 1 : nucleos_disponibles();
    EstadoLU estado = EstadoLU::correcto;
    // The panel's columns of rows j0..n-1, side by side: its steps go down the rows, and the
    // rows of the matrix lie far apart.
    Matriz panel = crea_matriz(n, bloque_panel);
    for (int32_t j0 = 0; j0 < n; j0 += bloque_panel) {
        const int32_t je = std::min(j0 + bloque_panel, n);
        const int32_t ancho = je - j0;
        for (int32_t i = j0; i < n; ++i) {
            std::copy(a[i] + j0, a[i] + je, panel[i]);
        }

        // Panel columns j0..je-1 (column c of the panel is column j0 + c): every row below j0
        // already holds the products of k < j0. Pivot search; a column of not-a-number weights
        // keeps row j. Within the panel the search of column j + 1 goes along with the
        // products of step j, row by row.
        double mayor = 0.0;
        int32_t imax = j0;
        for (int32_t i = j0; i < n; ++i) {
            pesa(panel[i][0], escala[static_cast<std::size_t>(i)], i, mayor, imax);
        }
        for (int32_t j = j0; j < je; ++j) {
            const int32_t c = j - j0;
            if (imax != j) {
                // The panel's part of a is out of date until it is copied back below.
                intercambia_filas(a, n, imax, j);
                std::swap_ranges(panel[imax], panel[imax] + ancho, panel[j]);
                escala[static_cast<std::size_t>(imax)] = escala[static_cast<std::size_t>(j)];
            }
            indices[static_cast<std::size_t>(j)] = static_cast<double>(imax);
            double *filaj = panel[j];
            if (filaj[c] == 0.0) {
                filaj[c] = pivote_sustituto;
                estado = EstadoLU::pivote_nulo;
            }
            const double inverso = 1.0 / filaj[c];
            // Multipliers of step j and its product on the rest of the panel.
            const bool finita = salta && es_finita(filaj + c + 1, ancho - c - 1);
            const bool busca = c + 1 < ancho;
            mayor = 0.0;
            imax = j + 1;
            for (int32_t i = j + 1; i < n; ++i) {
                double *fila = panel[i];
                fila[c] = fila[c] * inverso;
                if (fila[c] != 0.0 || !finita) {
                    resta_producto(fila + c + 1, filaj + c + 1, fila[c], ancho - c - 1);
                }
                if (busca) {
                    pesa(fila[c + 1], escala[static_cast<std::size_t>(i)], i, mayor, imax);
                }
            }
        }
        for (int32_t i = j0; i < n; ++i) {
            std::copy(panel[i], panel[i] + ancho, a[i] + j0);
        }

        // Right of the panel every column tile is independent of the others; a row's pattern
        // describes its part within the tile. A small trailing matrix is done sooner by one
        // thread than by starting others.
        const bool en_paralelo = trabajadores > 1 && n - je >= orden_paralelo;
        const int32_t anchura = en_paralelo ? tesela_paralela : bloque_columnas;
        const int32_t teselas = (n - je + anchura - 1) / anchura;
        const int32_t hilos = en_paralelo ? std::min(trabajadores, teselas) : 1;
        reparte(hilos, [&](const std::function<int32_t()> &siguiente) {
            std::vector<PatronFila> patrones(static_cast<std::size_t>(bloque_panel));
            for (int32_t t; (t = siguiente()) < teselas;) {
                // The columns of the orientation unknowns, last, fill in most: the tiles are
                // taken from the right, the heaviest first.
                const int32_t c0 = je + (teselas - 1 - t) * anchura;
                const int32_t c1 = std::min(c0 + anchura, n);
                // Upper rows of the panel: products of k = j0..i-1. Each row is final there
                // once its own products are in.
                describe_fila(a[j0], c0, c1, salta, patrones[0]);
                for (int32_t i = j0 + 1; i < je; ++i) {
                    actualiza_bloque(a, i, i + 1, j0, i, c0, c1, patrones);
                    describe_fila(a[i], c0, c1, salta, patrones[static_cast<std::size_t>(i - j0)]);
                }
                // Trailing matrix: products of k = j0..je-1.
                actualiza_bloque(a, je, n, j0, je, c0, c1, patrones);
            }
        });
    }

    libera_vector(escala);
    return estado;
}
