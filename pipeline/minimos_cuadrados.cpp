// One-shot least squares through the normal equations.
#include "ejecucion.hpp"
#include "error.hpp"
#include "formato.hpp"
#include "productos.hpp"

#include <cmath>

namespace {

// Builds T with M's rows and columns swapped, copying element by element.
Matriz traspuesta(const Matriz &M) {
    Matriz T = crea_matriz(M.columnas, M.filas);
    for (int32_t i = 0; i < M.filas; ++i)
        for (int32_t j = 0; j < M.columnas; ++j)
            T[j][i] = M[i][j];
    return T;
}

} // namespace

// Takes A, P and U from ej.red and stores every intermediate in ej, in this order: AT, AUX = AT P,
// N, N inverse, AUX2 = AUX U, x = Ninv AUX2, residuals r = A x − U, sigma0 from rT P r, then the
// covariance.
void minimos_cuadrados(Ejecucion &ej) {
    const Red &red = ej.red;
    const auto u = static_cast<int32_t>(red.columnas.size());
    const auto m = static_cast<int32_t>(red.filas.size());
    // The redundancy m − u must be positive, because sigma0 later divides by it. For example, 5
    // observations and 5 unknowns give 0 and stop the run.
    if (m - u <= 0)
        throw ErrorEjecucion{
            formatea("Error: la red no tiene redundancia: %d observaciones y %d incognitas", m, u)};

    const Matriz &A = red.matriz_a;
    const Matriz &P = red.matriz_p;
    const Matriz &U = red.matriz_u;

    // These files are written only when the configuration asks for per-run files. Each format
    // string sets that matrix's decimals.
    escribe_fichero_ejecucion(ej, "Matriz_A.txt", A, " %9.1lf ");
    ej.matriz_at = traspuesta(A);
    escribe_fichero_ejecucion(ej, "Matriz_AT.txt", ej.matriz_at, " %9.1lf ");
    escribe_fichero_ejecucion(ej, "Matriz_P.txt", P, " %9.5lf ");
    escribe_fichero_ejecucion(ej, "Matriz_U.txt", U, " %9.7lf ");

    // AUX is u×m and is reused twice: once for N and once for AUX2.
    ej.matriz_aux = producto(ej.matriz_at, P);
    escribe_fichero_ejecucion(ej, "Matriz_AUX.txt", ej.matriz_aux, " %9.1lf ");

    // N[i][j] = sum over k of AUX[j][k] A[k][i].
    Matriz matriz_n = producto_normal(ej.matriz_aux, A);
    escribe_fichero_ejecucion(ej, "Matriz_N.txt", matriz_n, " %9.1lf ");

    // A non-finite element would look to the LU like a row of zeros; name the real cause.
    for (const double v : matriz_n.datos)
        if (!std::isfinite(v))
            throw ErrorEjecucion{"Error: la matriz normal tiene elementos que no son numeros "
                                 "finitos: revise las observaciones"};

    // N is released right after inversion and before the state checks, so only its inverse is
    // kept.
    Inversion inversion = invierte_matriz(matriz_n, u);
    libera_matriz(matriz_n, u);
    if (inversion.estado == EstadoLU::fila_nula)
        throw ErrorEjecucion{"Error: la matriz normal tiene una fila de ceros: hay una incognita "
                             "que ninguna observacion determina"};
    if (inversion.estado == EstadoLU::pivote_nulo)
        throw ErrorEjecucion{"Error: la matriz normal es singular (pivote nulo en la "
                             "descomposicion LU)"};
    // The inverse is dereferenced only after both failure states have thrown.
    ej.matriz_ninv = std::move(*inversion.inversa);
    escribe_fichero_ejecucion(ej, "Matriz_Ninv.txt", ej.matriz_ninv, " %9.1lf ");

    ej.matriz_aux2 = producto(ej.matriz_aux, U);
    escribe_fichero_ejecucion(ej, "Matriz_AUX2.txt", ej.matriz_aux2, " %9.1lf ");
    ej.matriz_x = producto(ej.matriz_ninv, ej.matriz_aux2);
    escribe_fichero_ejecucion(ej, "Matriz_X.txt", ej.matriz_x, " %9.7lf ");
    ej.matriz_aux3 = producto(A, ej.matriz_x);
    escribe_fichero_ejecucion(ej, "Matriz_AUX3.txt", ej.matriz_aux3, " %9.3lf ");

    // r_i = (A x)_i − U_i. The first non-finite row stops the run, and its index is reported
    // counting from 0.
    ej.matriz_r = crea_matriz(m, 1);
    for (int32_t i = 0; i < m; ++i) {
        ej.matriz_r[i][0] = ej.matriz_aux3[i][0] - U[i][0];
        if (!std::isfinite(ej.matriz_r[i][0]))
            throw ErrorEjecucion{
                formatea("Error: el residuo de la fila %d no es un numero finito", i)};
    }

    ej.matriz_rt = traspuesta(ej.matriz_r);
    escribe_fichero_ejecucion(ej, "Matriz_RT.txt", ej.matriz_rt, " %9.3lf ");
    ej.matriz_aux4 = producto(ej.matriz_rt, P);
    escribe_fichero_ejecucion(ej, "Matriz_AUX4.txt", ej.matriz_aux4, " %9.3lf ");
    ej.matriz_auxiliar = producto(ej.matriz_aux4, ej.matriz_r);
    escribe_fichero_ejecucion(ej, "Matriz_AUXILIAR.txt", ej.matriz_auxiliar, " %9.3lf ");

    // rT P r is 1×1. Adding to 0.0 turns a −0.0 into +0.0, so sqrt gives +0.0. With s = 12 and m −
    // u = 3, sigma0 = 2. A negative s gives NaN, which is caught below.
    const double s = 0.0 + ej.matriz_auxiliar[0][0];
    ej.sigma0 = std::sqrt(s / static_cast<double>(m - u));
    if (!std::isfinite(ej.sigma0))
        throw ErrorEjecucion{"Error: la desviacion tipica a posteriori (sigma0) no es un "
                             "numero finito"};

    // Every element of Ninv is scaled by sigma0 squared. With sigma0 = 2, each element is
    // multiplied by 4.
    const double sigma0_2 = ej.sigma0 * ej.sigma0;
    ej.matriz_var_covar = crea_matriz(u, u);
    for (int32_t i = 0; i < u; ++i)
        for (int32_t j = 0; j < u; ++j)
            ej.matriz_var_covar[i][j] = sigma0_2 * ej.matriz_ninv[i][j];
    escribe_fichero_ejecucion(ej, "Matriz_VAR_COVAR.txt", ej.matriz_var_covar, " %9.3lf ");
}
