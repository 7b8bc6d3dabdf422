// A, P and U sized (a network too large for memory refused) and filled row by row.
#include "ejecucion.hpp"
#include "error.hpp"
#include "filas.hpp"
#include "formato.hpp"
#include "hilos.hpp"

void montaje_matrices(Ejecucion &ej) {
    Red &red = ej.red;
    const auto m = static_cast<int32_t>(red.filas.size());
    const auto u = static_cast<int32_t>(red.columnas.size());
    const auto primera_distancia = static_cast<int32_t>(ej.num_dir);

    // Refuse a network whose matrices cannot fit in 2 GiB rather than exhaust the memory. Both
    // programs hold A (m x u) with its non-zero entries by rows (at most five a row), N (u x u,
    // which its LU form takes over), the columns of the LU form's non-zero entries (at most u x u
    // integers), a copy of the decomposition's panel (u x 64) and the blocks of the inverse being
    // solved (u x 32 each, one per core, counted for nucleos_maximos cores). parvane
    // adds AT and AUX (u x m each), P whole for its file (m x m), Ninv and VAR_COVAR (u x u
    // each); tolvik only the inverse's columns that wait for an earlier one (at most u x u).
    const double dm = m, du = u;
    double elementos =
        dm * du + 8.0 * dm + 1.5 * du * du + 64.0 * du + 32.0 * du * nucleos_maximos + 10.0 * dm;
    if (ej.configuracion.solo_registros)
        elementos += du * du;
    else
        elementos += dm * dm + 2.0 * dm * du + 2.0 * du * du;
    if (elementos * sizeof(double) > 2147483648.0)
        throw ErrorEjecucion{formatea("Error: la red es demasiado grande: %d observaciones y %d "
                                      "incognitas no caben en 2 GiB de memoria",
                                      m, u)};

    // Direction rows, then distance rows, for each matrix in turn.
    auto rellena = [&](void (*angular)(Red &, ident_filas), void (*distancia)(Red &, ident_filas)) {
        for (int32_t k = 0; static_cast<double>(k) < ej.num_dir; ++k)
            angular(red, red.filas[k]);
        for (int32_t k = primera_distancia; k < m; ++k)
            distancia(red, red.filas[k]);
    };
    red.matriz_a = crea_matriz(m, u);
    rellena(rellena_a_angular, rellena_a_distancia);
    red.matriz_p = crea_matriz(m, 1);
    rellena(rellena_p_angular, rellena_p_distancia);
    red.matriz_u = crea_matriz(m, 1);
    rellena(rellena_u_angular, rellena_u_distancia);
}
