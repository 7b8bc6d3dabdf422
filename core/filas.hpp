// Membership lookups and the row fillers of A, P and U.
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

bool existe_punto(const Red &red, const std::string &nombre);
bool es_incognita(const Red &red, const std::string &nombre);

// Each writes entries of row fila.num_fila only.
void rellena_a_angular(Red &red, ident_filas fila);
void rellena_a_distancia(Red &red, ident_filas fila);
void rellena_p_angular(Red &red, ident_filas fila);
void rellena_p_distancia(Red &red, ident_filas fila);
void rellena_u_angular(Red &red, ident_filas fila);
void rellena_u_distancia(Red &red, ident_filas fila);
