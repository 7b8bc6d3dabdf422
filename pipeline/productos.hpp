// Matrix products of the least squares.
//
// Every element is a sum that starts at 0.0 and adds the rounded products of its terms in
// ascending k, skipping only the terms that are exactly zero (which gives the same bits): cheap
// on A (a few non-zero entries per row) and on the diagonal P.
#pragma once

#include "matriz.hpp"

#include <cstdint>
#include <map>
#include <vector>

// C = L M: C[i][j] = sum over k of L[i][k] * M[k][j].
Matriz producto(const Matriz &L, const Matriz &M);

// The normal matrix: N[i][j] = sum over k of aux[j][k] * A[k][i], the transpose of aux A.
Matriz producto_normal(const Matriz &aux, const Matriz &A);

// The non-zero entries of each row of A.
struct FilasDispersas {
    int32_t columnas = 0;
    std::vector<int32_t> inicio; // row k: entries inicio[k] .. inicio[k + 1] - 1
    std::vector<int32_t> columna;
    std::vector<double> valor;
};

FilasDispersas filas_dispersas(const Matriz &A);

// The products of the least squares from A by rows and the diagonal p of P (m x 1), without AT,
// the dense P or AUX. With aux[j][k] = 0.0 + A[k][j] * p[k]:
//   N[i][j] = sum over k of aux[j][k] * A[k][i] and AUX2[i] = sum over k of aux[i][k] * U[k],
// in ascending k, which are the bits of producto_normal(producto(AT, P), A) and
// producto(producto(AT, P), U) when A, p, U and every aux[j][k] are finite (see
// productos_dispersos_validos): the terms left out are then exact zeros.
bool productos_dispersos_validos(const FilasDispersas &A, const Matriz &p, const Matriz &U);
Matriz normal_dispersa(const FilasDispersas &A, const Matriz &p);
Matriz aux_dispersa(const FilasDispersas &A, const Matriz &p);                   // AUX (u x m)
Matriz aux2_dispersa(const FilasDispersas &A, const Matriz &p, const Matriz &U); // AUX2 (u x 1)

// C = L P for P diagonal, given as its diagonal p (m x 1): C[i][j] = 0.0 + L[i][j] * p[j], the
// bits of producto(L, P) when L and p are finite.
Matriz producto_diagonal(const Matriz &L, const Matriz &p);

// P whole (m x m) from its diagonal.
Matriz diagonal_densa(const Matriz &p);

// X[i] = sum over k of Ninv[i][k] * AUX2[k] from the inverse's columns as they come: each
// column waits until every column before it has been added, so that each element takes its
// terms in ascending k, as the dense product does (whose left-out terms are exact zeros).
class AcumulaX {
  public:
    AcumulaX(const Matriz &aux2, Matriz &x) : aux2_(aux2), x_(x) {}

    void operator()(const Matriz &w, const int32_t *columnas, int32_t ancho);

  private:
    const Matriz &aux2_;
    Matriz &x_;
    int32_t siguiente_ = 0;
    std::map<int32_t, std::vector<double>> pendientes_;
};
