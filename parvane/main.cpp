/*
 * Entry point: runs principal with the parvane configuration and the command-line arguments.
 */
#include "ejecucion.hpp"

int main(int argc, char *argv[]) {
    return principal(configuracion_parvane(), argc, argv);
}
