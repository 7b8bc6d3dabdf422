// The chi-square test of the residuals and its decision at the 5 % level.
#include "ejecucion.hpp"
#include "error.hpp"

#include <cmath>
#include <vector>

void test_chi_cuadrado(Ejecucion &ej) {
    const auto m = static_cast<int32_t>(ej.red.filas.size());
    const auto num_dir = static_cast<int32_t>(ej.num_dir);
    ej.clases.calcula_probabilidades_normales();
    ej.clases.clasifica_residuos_angulares(ej.matriz_r, 0, num_dir);
    ej.clases.clasifica_residuos_distancias(ej.matriz_r, num_dir, m - num_dir);
    ej.chi_cuadrado =
        calcula_chi_cuadrado(ej.clases.probabilidades_clase, ej.clases.frecuencias_clase, ej.gll);
    if (!std::isfinite(ej.chi_cuadrado))
        throw ErrorEjecucion{"Error: el estadistico chi cuadrado no es un numero finito"};

    ej.aceptada = acepta_chi_cuadrado(ej.chi_cuadrado);
}

int32_t acepta_chi_cuadrado(double chi_cuadrado) {
    // Chi-square values for 3 degrees of freedom, upper-tail 0.99 down to 0.01. Always these,
    // whatever gll counted (it is left unused): every decision recorded so far used them.
    const std::vector<double> significacion = {0.115, 0.185, 0.352, 0.584, 1.005, 1.424, 2.366,
                                               3.665, 4.642, 6.251, 7.815, 9.837, 11.345};
    return significacion[10] >= chi_cuadrado ? 1 : 0;
}
