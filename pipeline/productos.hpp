// Matrix products of the least squares.
//
// Every element is a sum that starts at 0.0 and adds the rounded products of its terms in
// ascending k, skipping only the terms that are exactly zero (which gives the same bits): cheap
// on A (a few non-zero entries per row) and on the diagonal P.
#pragma once

#include "matriz.hpp"

// C = L M: C[i][j] = sum over k of L[i][k] * M[k][j].
Matriz producto(const Matriz &L, const Matriz &M);

// The normal matrix: N[i][j] = sum over k of aux[j][k] * A[k][i], the transpose of aux A.
Matriz producto_normal(const Matriz &aux, const Matriz &A);
