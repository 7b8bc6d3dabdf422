// One-shot least squares through the normal equations.
#include "ejecucion.hpp"
#include "error.hpp"
#include "fichero_matriz.hpp"
#include "formato.hpp"
#include "productos.hpp"

#include <cmath>
#include <vector>

namespace {

Matriz traspuesta(const Matriz &M) {
    Matriz T = crea_matriz(M.columnas, M.filas);
    for (int32_t i = 0; i < M.filas; ++i)
        for (int32_t j = 0; j < M.columnas; ++j)
            T[j][i] = M[i][j];
    return T;
}

} // namespace

void minimos_cuadrados(Ejecucion &ej) {
    const Red &red = ej.red;
    const auto u = static_cast<int32_t>(red.columnas.size());
    const auto m = static_cast<int32_t>(red.filas.size());
    if (m - u <= 0)
        throw ErrorEjecucion{
            formatea("Error: la red no tiene redundancia: %d observaciones y %d incognitas", m, u)};

    const Matriz &A = red.matriz_a;
    const Matriz &p = red.matriz_p; // the diagonal of P
    const Matriz &U = red.matriz_u;
    const bool completa = !ej.configuracion.solo_registros;

    // With finite operands the products read A by its non-zero entries and P by its diagonal;
    // otherwise they are the dense sums, whose NaN the checks below must meet as they are.
    const FilasDispersas filas_a = filas_dispersas(A);
    const bool dispersos = productos_dispersos_validos(filas_a, p, U);
    Matriz P_densa;
    if (!dispersos || ej.configuracion.con_ficheros_por_ejecucion)
        P_densa = diagonal_densa(p);

    escribe_fichero_ejecucion(ej, "Matriz_A.txt", A, " %9.1lf ");
    if (completa || !dispersos) {
        ej.matriz_at = traspuesta(A);
        escribe_fichero_ejecucion(ej, "Matriz_AT.txt", ej.matriz_at, " %9.1lf ");
    }
    escribe_fichero_ejecucion(ej, "Matriz_P.txt", P_densa, " %9.5lf ");
    if (dispersos)
        P_densa = Matriz{};
    escribe_fichero_ejecucion(ej, "Matriz_U.txt", U, " %9.7lf ");

    if (!dispersos)
        ej.matriz_aux = producto(ej.matriz_at, P_densa);
    else if (completa)
        ej.matriz_aux = aux_dispersa(filas_a, p);
    escribe_fichero_ejecucion(ej, "Matriz_AUX.txt", ej.matriz_aux, " %9.1lf ");

    // N[i][j] = sum over k of AUX[j][k] A[k][i].
    Matriz matriz_n = dispersos ? normal_dispersa(filas_a, p) : producto_normal(ej.matriz_aux, A);
    escribe_fichero_ejecucion(ej, "Matriz_N.txt", matriz_n, " %9.1lf ");

    // Checked here, where the cause is known: a NaN or an infinity in N would run through the
    // inverse into X and the residuals, and an all-NaN row would be taken for a row of zeros, so
    // the messages further on would name the wrong cause.
    for (const double v : matriz_n.datos)
        if (!std::isfinite(v))
            throw ErrorEjecucion{"Error: la matriz normal tiene elementos que no son numeros "
                                 "finitos: revise las observaciones"};

    ej.matriz_aux2 = dispersos ? aux2_dispersa(filas_a, p, U) : producto(ej.matriz_aux, U);

    // N is not read after its inversion: the LU form takes its storage. The run that keeps
    // only its records adds up X from the columns and keeps no inverse.
    EstadoLU estado;
    if (completa) {
        ej.matriz_ninv = crea_matriz(u, u);
        estado = invierte_en_sitio(matriz_n, u,
                                   [&](const Matriz &w, const int32_t *columnas, int32_t ancho) {
                                       copia_columnas(w, columnas, ancho, ej.matriz_ninv);
                                   });
    } else {
        ej.matriz_x = crea_matriz(u, 1);
        estado = invierte_en_sitio(matriz_n, u, AcumulaX(ej.matriz_aux2, ej.matriz_x));
    }
    libera_matriz(matriz_n, u);
    if (estado == EstadoLU::fila_nula)
        throw ErrorEjecucion{"Error: la matriz normal tiene una fila de ceros: hay una incognita "
                             "que ninguna observacion determina"};
    if (estado == EstadoLU::pivote_nulo)
        throw ErrorEjecucion{"Error: la matriz normal es singular (pivote nulo en la "
                             "descomposicion LU)"};
    escribe_fichero_ejecucion(ej, "Matriz_Ninv.txt", ej.matriz_ninv, " %9.1lf ");

    escribe_fichero_ejecucion(ej, "Matriz_AUX2.txt", ej.matriz_aux2, " %9.1lf ");
    if (completa)
        ej.matriz_x = producto(ej.matriz_ninv, ej.matriz_aux2);
    escribe_fichero_ejecucion(ej, "Matriz_X.txt", ej.matriz_x, " %9.7lf ");
    ej.matriz_aux3 = producto(A, ej.matriz_x);
    escribe_fichero_ejecucion(ej, "Matriz_AUX3.txt", ej.matriz_aux3, " %9.3lf ");

    ej.matriz_r = crea_matriz(m, 1);
    for (int32_t i = 0; i < m; ++i) {
        ej.matriz_r[i][0] = ej.matriz_aux3[i][0] - U[i][0];
        if (!std::isfinite(ej.matriz_r[i][0]))
            throw ErrorEjecucion{
                formatea("Error: el residuo de la fila %d no es un numero finito", i)};
    }

    ej.matriz_rt = traspuesta(ej.matriz_r);
    escribe_fichero_ejecucion(ej, "Matriz_RT.txt", ej.matriz_rt, " %9.3lf ");
    ej.matriz_aux4 =
        dispersos ? producto_diagonal(ej.matriz_rt, p) : producto(ej.matriz_rt, P_densa);
    escribe_fichero_ejecucion(ej, "Matriz_AUX4.txt", ej.matriz_aux4, " %9.3lf ");
    ej.matriz_auxiliar = producto(ej.matriz_aux4, ej.matriz_r);
    escribe_fichero_ejecucion(ej, "Matriz_AUXILIAR.txt", ej.matriz_auxiliar, " %9.3lf ");

    const double s = 0.0 + ej.matriz_auxiliar[0][0];
    ej.sigma0 = std::sqrt(s / static_cast<double>(m - u));
    if (!std::isfinite(ej.sigma0))
        throw ErrorEjecucion{"Error: la desviacion tipica a posteriori (sigma0) no es un "
                             "numero finito"};

    if (!completa)
        return; // the variances serve only the files of the final coordinates and ellipses
    const double sigma0_2 = ej.sigma0 * ej.sigma0;
    ej.matriz_var_covar = crea_matriz(u, u);
    for (int32_t i = 0; i < u; ++i)
        for (int32_t j = 0; j < u; ++j)
            ej.matriz_var_covar[i][j] = sigma0_2 * ej.matriz_ninv[i][j];
    escribe_fichero_ejecucion(ej, "Matriz_VAR_COVAR.txt", ej.matriz_var_covar, " %9.3lf ");
}
