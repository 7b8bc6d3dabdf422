// Residual classes and the chi-square statistic.
#pragma once

#include "matriz.hpp"

#include <array>
#include <cstdint>

struct ClasesResiduos {
    std::array<double, 5> probabilidades_clase{};
    std::array<double, 5> frecuencias_clase{};

    // Standard normal probabilities of the unit-wide classes [-2.5,-1.5] ... [1.5,2.5].
    void calcula_probabilidades_normales();
    // Clears the counts, then counts rows primera .. primera+cuenta-1 of the residual column
    // in half-sigma classes.
    void clasifica_residuos_angulares(const Matriz &residuos, int32_t primera, int32_t cuenta);
    // Adds the counts of rows primera .. primera+cuenta-1 without clearing.
    void clasifica_residuos_distancias(const Matriz &residuos, int32_t primera, int32_t cuenta);
};

// Turns probabilidades into expected counts and returns the statistic over the classes whose
// expected count is at least 4; gll receives their number.
double calcula_chi_cuadrado(std::array<double, 5> &probabilidades,
                            const std::array<double, 5> &frecuencias, int32_t &gll);
