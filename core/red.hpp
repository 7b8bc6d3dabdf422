// The network of one least-squares system: rings, points, rows, columns and A, P, U.
#pragma once

#include "matriz.hpp"
#include "registros.hpp"

#include <string>
#include <vector>

// The lists and matrices of one least-squares system.
struct Red {
    std::vector<Anillo> anillos;
    std::vector<std::string> puntos;
    std::vector<ident_filas> filas;
    std::vector<ident_columnas> columnas;
    Matriz matriz_a; // m x u, design matrix
    Matriz matriz_p; // m x 1, the diagonal of the weights P (every other element of P is 0)
    Matriz matriz_u; // m x 1, independent terms
};
