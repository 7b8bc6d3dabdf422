// The block sizes and the row kernels that the LU decomposition and the inverse share.
//
// The loops of lu.cpp and inversa.cpp are reordered for the cache, never the arithmetic: every
// element receives its products in ascending k, exactly as the column-by-column Crout method and
// the one-vector substitution would apply them, so the results are the same to the last bit.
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
#pragma once

#include <cmath>
#include <cstdint>

namespace lu_interno {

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

// y[c] -= a * x[c] for c in [0, len). Fixed-length chunks let the compiler use vector
// instructions; each element still gets one product and one difference.
inline void resta_producto(double *__restrict y, const double *__restrict x, double a,
                           int32_t len) {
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

inline bool es_finita(const double *x, int32_t len) {
    bool finita = true;
    for (int32_t c = 0; c < len; ++c) {
        finita = finita && std::isfinite(x[c]);
    }
    return finita;
}

} // namespace lu_interno
