// Seeded 32-bit linear congruential generator and its Gaussian noise.
#include "generador.hpp"

void Generador::inicia_generador(int32_t semilla) {
    estado = static_cast<uint32_t>(semilla);
}

int32_t Generador::genera_aleatorio() {
    // Unsigned arithmetic wraps modulo 2^32.
    estado = estado * 214013u + 2531011u;
    return static_cast<int32_t>((estado >> 16) & 0x7FFFu);
}

double Generador::genera_ruido_gaussiano(double media, double sigma) {
    double suma = 0.0;
    for (int32_t i = 0; i < 12; ++i) {
        suma = genera_aleatorio() / 32767.0 + suma;
    }
    return (suma - 6.0) * sigma + media;
}
