// Membership lookups and the row fillers of A, P and U.
#pragma once

#include "red.hpp"

#include <string>

bool existe_punto(const Red &red, const std::string &nombre);
bool es_incognita(const Red &red, const std::string &nombre);

// Each writes entries of row fila.num_fila only.
void rellena_a_angular(Red &red, ident_filas fila);
void rellena_a_distancia(Red &red, ident_filas fila);
void rellena_p_angular(Red &red, ident_filas fila);
void rellena_p_distancia(Red &red, ident_filas fila);
void rellena_u_angular(Red &red, ident_filas fila);
void rellena_u_distancia(Red &red, ident_filas fila);
