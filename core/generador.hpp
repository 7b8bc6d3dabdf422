// Seeded 32-bit linear congruential generator and its Gaussian noise.
#pragma once

#include <cstdint>

struct Generador {
    uint32_t estado = 0;

    // The state takes the seed's 32-bit pattern unchanged.
    void inicia_generador(int32_t semilla);
    // state = state * 214013 + 2531011 (mod 2^32); returns bits 16 to 30, 0..32767.
    int32_t genera_aleatorio();
    // media + sigma * (sum of 12 uniform draws - 6); always consumes 12 draws.
    double genera_ruido_gaussiano(double media, double sigma);
};
