// Matrices, vectors and the LU inverse (Crout, implicit scaled partial pivoting).
//
// The loops below are reordered for the cache, never the arithmetic: every element receives its
// products in ascending k, exactly as the column-by-column Crout method and the one-vector
// substitution would apply them, so the results are the same to the last bit.
//
// Products that are exactly zero are skipped; a normal matrix is sparse, so most are. Every
// update is y = y - m * x. When m * x is +0 or -0, y - (+-0) equals y unless y is -0 (then
// -0 - (-0) gives +0); a NaN y stays the same NaN (x86-64 returns its only NaN operand) and an
// infinite y stays infinite. m * x is such a zero when one factor is +-0 and the other is finite
// (zero times an infinity or NaN is NaN). So a zero multiplier is skipped only when the row it
// multiplies is finite, and the zeros of a row are skipped only under a finite multiplier.
// No target is ever -0:
//  - in the decomposition when the input holds no -0 (otherwise nothing is skipped there): a
//    difference is -0 only when its first operand is -0, the zero-pivot substitute is 1e-20,
//    interchanges only move values, and the scaled multipliers (which may be -0) are never
//    updated again;
//  - in the substitutions always: they start from 0 and 1, and a quotient (which may be -0) is
//    final when it is formed.
// The decomposition skips only when its input is finite and free of -0 (a signalling NaN of the
// input would come out of a difference quietened).
#include "matriz.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Columns of the LU panel, columns of a tile of the trailing update, columns of the inverse
// solved together. A tile of the right-hand sides (n x bloque doubles) stays in L2.
constexpr int32_t bloque_panel = 64;
constexpr int32_t bloque_columnas = 256;
// Columns of a tile right of the panel when the tiles are shared among threads: narrow, so
// that many tiles even out the threads' work.
constexpr int32_t tesela_paralela = 128;
constexpr int32_t bloque_inversa = 32;
// Order from which the decomposition's tiles and the inverse's blocks are shared among the
// cores: below it the threads cost more than they save (measured: even at 333, a gain at 672).
constexpr int32_t orden_paralelo = 512;
// Zeros between two non-zero elements of a row that are still updated rather than split into
// two runs: a short run costs more in calls than it saves in products.
constexpr int32_t hueco_maximo = 8;

// A pivot of exactly zero becomes 1e-20 and the decomposition goes on, noting it in its state.
// Deliberate: every inverse computed so far was formed this way, so the value stays.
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

bool es_finita(const double *x, int32_t len) {
    bool finita = true;
    for (int32_t c = 0; c < len; ++c) {
        finita = finita && std::isfinite(x[c]);
    }
    return finita;
}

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

// Usable cores of this process (its affinity mask), at least 1.
int32_t nucleos_disponibles() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&cpus));
}

// Runs trabaja on `hilos` threads, the caller's own among them (with one, no thread is
// started). Each call takes task numbers from siguiente() until it gives one past the last;
// the first exception stops the handing out of tasks and is thrown again once all are done.
void reparte(int32_t hilos, const std::function<void(const std::function<int32_t()> &)> &trabaja) {
    std::atomic<int32_t> contador{0};
    std::atomic<bool> parar{false};
    std::mutex cerrojo;
    std::exception_ptr fallo;
    const std::function<int32_t()> siguiente = [&] {
        return parar.load() ? std::numeric_limits<int32_t>::max() : contador.fetch_add(1);
    };
    auto hilo = [&] {
        try {
            trabaja(siguiente);
        } catch (...) {
            const std::lock_guard<std::mutex> guarda(cerrojo);
            if (!fallo) {
                fallo = std::current_exception();
            }
            parar.store(true);
        }
    };
    std::vector<std::thread> otros;
    otros.reserve(static_cast<std::size_t>(hilos)); // no reallocation once threads run
    for (int32_t h = 1; h < hilos; ++h) {
        try {
            otros.emplace_back(hilo);
        } catch (const std::system_error &) {
            break; // fewer threads: every task is still taken
        }
    }
    hilo();
    for (std::thread &t : otros) {
        t.join();
    }
    if (fallo) {
        std::rethrow_exception(fallo);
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

Matriz columna(const std::vector<double> &valores) {
    Matriz m = crea_matriz(static_cast<int32_t>(valores.size()), 1);
    for (std::size_t i = 0; i < valores.size(); ++i)
        m[static_cast<int32_t>(i)][0] = valores[i];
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

namespace {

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

void copia_columnas(const Matriz &w, const int32_t *columnas, int32_t ancho, Matriz &destino) {
    for (int32_t i = 0; i < destino.filas; ++i) {
        const double *fila = w[i];
        double *d = destino[i];
        for (int32_t c = 0; c < ancho; ++c) {
            d[columnas[c]] = fila[c];
        }
    }
}
