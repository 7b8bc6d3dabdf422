// The seeded generator and its Gaussian noise: the exact sequence and the draw count.
#include "generador.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The same recurrence in 64-bit arithmetic reduced modulo 2^32 by hand.
struct Referencia {
    uint64_t estado;
    int32_t sorteo() {
        estado = (estado * 214013 + 2531011) % 4294967296ull;
        return static_cast<int32_t>((estado / 65536) % 32768);
    }
};

Referencia referencia(int32_t semilla) {
    return {semilla < 0 ? 4294967296ull - static_cast<uint64_t>(-static_cast<int64_t>(semilla))
                        : static_cast<uint64_t>(semilla)};
}

} // namespace

TEST(Generador, PrimerSorteoSegunLaSemilla) {
    struct Caso {
        int32_t semilla;
        int32_t primero;
    };
    const Caso casos[] = {{1, 41}, {0, 38}, {-1, 35}, {2, 45}};
    for (const Caso &c : casos) {
        Generador g;
        g.inicia_generador(c.semilla);
        EXPECT_EQ(g.genera_aleatorio(), c.primero) << c.semilla;
    }
    Generador g;
    g.inicia_generador(-1);
    EXPECT_EQ(g.estado, 4294967295u);
}

// Seed 1 gives the well-known sequence of this recurrence.
TEST(Generador, SecuenciaConocidaDeSemillaUno) {
    const int32_t conocidos[] = {41,    18467, 6334,  26500, 19169, 15724, 11478,
                                 29358, 26962, 24464, 5705,  28145, 23281, 16827};
    Generador g;
    g.inicia_generador(1);
    for (int32_t esperado : conocidos) {
        EXPECT_EQ(g.genera_aleatorio(), esperado);
    }
}

TEST(Generador, CoincideConLaRecurrenciaEn64Bits) {
    const int32_t semillas[] = {0,
                                1,
                                2,
                                -1,
                                12345,
                                -987654321,
                                std::numeric_limits<int32_t>::max(),
                                std::numeric_limits<int32_t>::min()};
    for (int32_t semilla : semillas) {
        Generador g;
        g.inicia_generador(semilla);
        Referencia r = referencia(semilla);
        for (int32_t i = 0; i < 5000; ++i) {
            const int32_t sorteo = g.genera_aleatorio();
            ASSERT_EQ(sorteo, r.sorteo()) << semilla << " sorteo " << i;
            ASSERT_GE(sorteo, 0);
            ASSERT_LE(sorteo, 32767);
        }
        EXPECT_EQ(g.estado, r.estado);
    }
}

// Twelve draws, each divided by 32767.0, summed in order from 0.0.
TEST(Generador, RuidoGaussianoSigueLaFormula) {
    struct Caso {
        double media, sigma;
    };
    const Caso casos[] = {{100.0, 0.0015}, {399.9999, 0.0007}, {-3.5, 2.0}, {512.25, 0.003}};
    Generador g;
    g.inicia_generador(2);
    Referencia r = referencia(2);
    for (int32_t vuelta = 0; vuelta < 50; ++vuelta) {
        for (const Caso &c : casos) {
            double suma = 0.0;
            for (int32_t i = 0; i < 12; ++i) {
                suma = suma + r.sorteo() / 32767.0;
            }
            EXPECT_EQ(g.genera_ruido_gaussiano(c.media, c.sigma), (suma - 6.0) * c.sigma + c.media);
        }
    }
}

// Sigma 0 gives the mean itself and still consumes twelve draws, so later noise is unchanged.
TEST(Generador, SigmaCeroConsumeDoceSorteos) {
    Generador con_ruido;
    con_ruido.inicia_generador(7);
    Generador sin_ruido = con_ruido;

    con_ruido.genera_ruido_gaussiano(10.0, 0.5);
    EXPECT_EQ(sin_ruido.genera_ruido_gaussiano(10.0, 0.0), 10.0);
    EXPECT_EQ(sin_ruido.estado, con_ruido.estado);

    Generador a_mano;
    a_mano.inicia_generador(7);
    for (int32_t i = 0; i < 12; ++i) {
        a_mano.genera_aleatorio();
    }
    EXPECT_EQ(a_mano.estado, sin_ruido.estado);
    EXPECT_EQ(a_mano.genera_ruido_gaussiano(3.0, 1.0), sin_ruido.genera_ruido_gaussiano(3.0, 1.0));
}

// The noise never leaves media +- 6 sigma, and its sample mean and variance agree with a
// standard normal (the twelve uniforms have variance 1 within 1e-4).
TEST(Generador, RuidoAcotadoYCentrado) {
    Generador g;
    g.inicia_generador(2);
    constexpr int32_t n = 120000;
    double suma = 0.0;
    double suma_cuadrados = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double z = g.genera_ruido_gaussiano(0.0, 1.0);
        ASSERT_LE(std::fabs(z), 6.0);
        suma = suma + z;
        suma_cuadrados = suma_cuadrados + z * z;
    }
    // Standard error of the mean 1/sqrt(n) ~ 0.0029, of the variance ~ sqrt(2/n) ~ 0.0041.
    const double media = suma / n;
    const double varianza = suma_cuadrados / n - media * media;
    EXPECT_NEAR(media, 0.0, 5 / std::sqrt(double(n)));
    EXPECT_NEAR(varianza, 1.0, 5 * std::sqrt(2.0 / n));
}
