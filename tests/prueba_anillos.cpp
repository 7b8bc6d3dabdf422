// The observation pass: test-mode noise and its draw order, rings formed line by line, the known
// values of a ring's first leg, the ring reductions and closures, the ring report and the removal
// of the closing entries; and the real-mode closures of generated networks.
#include "ayuda_ejecucion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ayuda::banner;
using ayuda::Corrida;
using ayuda::hasta_modelo;
using ayuda::menus;

// A scratch directory with the generator's network of the given number of legs.
fs::path red_generada(int32_t lados) {
    // The suffix is built from the leg count, "." followed by "25" for a 25-leg network, so each
    // count gets its own name and the 25- and 60-leg copies stay apart.
    return ayuda::copia_red_generada(lados, "." + std::to_string(lados));
}

// The fields of every line of the observation file, each field the text before its ";".
std::vector<std::vector<std::string>> campos_del_modelo(const fs::path &dir) {
    // A missing file leaves the stream failed and the result empty, so callers check the line
    // count before they index into it.
    std::ifstream f(dir / "Modelo_sintetico.txt");
    std::vector<std::vector<std::string>> r;
    // Field k of line i is r[i][k], counting from 0: fields 6 to 11 hold the two horizontal
    // readings, the two vertical readings and the two distances.
    for (std::string linea; std::getline(f, linea);) {
        std::vector<std::string> campos;
        std::istringstream s(linea);
        // When a line ends in ";", getline finds no characters after it and fails, so no empty
        // last field is added.
        for (std::string campo; std::getline(s, campo, ';');)
            campos.push_back(campo);
        r.push_back(campos);
    }
    return r;
}

// One Gaussian value from twelve draws, as documented.
double ruido(Generador &g, double media, double sigma) {
    // The sum is built left to right in a running total. Callers compare the result bit for bit
    // with the code under test, so the order of the additions is part of what is checked.
    double suma = 0.0;
    for (int32_t i = 0; i < 12; ++i)
        suma = suma + g.genera_aleatorio() / 32767.0;
    // Twelve draws, each scaled by 1/32767, are summed and centred by taking off 6, then scaled by
    // sigma and shifted by media. If the draws are uniform on [0, 32767], this is the
    // twelve-uniform approximation of a standard normal.
    return media + sigma * (suma - 6.0);
}

// Angle difference into (-200, 200] for differences of two azimuths of [0, 400].
double reducida(double d) {
    if (d <= -200)
        return d + 400;
    if (d > 200)
        return d - 400;
    return d;
}

// The ring reductions, closing entry, closures and tolerances as written, step by step.
Anillo cierre_esperado(const Ejecucion &ej, Anillo a) {
    // The ring is taken by value. The reference therefore works on its own copy, and the caller
    // can then compare it whole against what cierre_anillo makes of the original.
    const Elipsoide &E = ej.Elegido;
    const CaracteristicasEstacion &c = ej.caracteristicas_estacion;
    const int32_t n = a.n_lecturas;
    std::vector<Lectura> &L = a.lecturas;
    // Every leg, the first included, takes the same station characteristics, so one lambda keeps
    // the seven arguments in a single order.
    auto precisiones = [&](Lectura &l) {
        l.calcula_precisiones(c.aumentos, c.sensibilidad, c.apreciacion, c.sensibilidad_mira,
                              c.sensibilidad_estacion, c.error_distanciometro, c.caracteristica_7);
    };
    {
        // The first leg is placed from the UTM points of its station and target, set when the ring
        // starts, rather than from its measured distance. Its height starts from h1 less the geoid
        // undulation.
        Lectura &l = L[0];
        const double xe = l.x_utm_estacion, ye = l.y_utm_estacion;
        const double xv = l.x_utm_visado, yv = l.y_utm_visado;
        // Both the given and the UTM setters are called with the same points. The distances are
        // reduced between the two calls, following the order the code under test is expected to
        // use.
        l.asigna_coordenadas(xe, ye, xv, yv);
        l.reduce_distancia_directa(E);
        l.reduce_distancia_inversa(E);
        l.calcula_distancia_utm(xe, ye);
        l.calcula_contraacimut();
        l.asigna_coordenadas_utm(xe, ye, xv, yv);
        l.calcula_acimut_coordenadas(xe, ye);
        l.calcula_contraacimut_coordenadas();
        l.calcula_distancia_coordenadas(xe, ye);
        precisiones(l);
        l.calcula_desniveles();
        l.asigna_cota_inicial(ej.h1, ej.ondulacion_geoide);
        l.calcula_desnivel_medio();
        l.calcula_cota(l.cota_inicial);
    }
    // Each later leg chains from the previous one. It takes its azimuth from that leg's reverse
    // reading and azimuth, and its station from that leg's target and height.
    for (int32_t j = 1; j < n; ++j) {
        // P is a copy, so l below is the only live reference into L.
        const Lectura P = L[j - 1];
        Lectura &l = L[j];
        l.calcula_distancia_reducida();
        l.transmite_acimut(P.hz_inversa, P.acimut);
        l.calcula_coordenadas(P.x_visado, P.y_visado);
        l.reduce_distancia_directa(E);
        l.reduce_distancia_inversa(E);
        l.calcula_distancia_utm(P.x_visado, P.y_visado);
        // Only the last leg uses orienta_contraacimut. Its reciprocal is oriented on the first
        // leg's forward reading and azimuth, not reversed from its own azimuth.
        if (j < n - 1)
            l.calcula_contraacimut();
        else
            l.orienta_contraacimut(L[0].hz_directa, L[0].acimut);
        l.calcula_coordenadas_utm(P.x_visado, P.y_visado);
        l.calcula_acimut_coordenadas(P.x_visado, P.y_visado);
        l.calcula_contraacimut_coordenadas();
        l.calcula_distancia_coordenadas(P.x_visado, P.y_visado);
        precisiones(l);
        l.calcula_desniveles();
        l.calcula_desnivel_medio();
        l.calcula_cota(P.cota_visado);
    }
    // The closing entry is a default leg holding only the first leg's forward reading, with the
    // azimuth carried on from the last leg. It becomes L[n], so L then has n + 1 entries.
    Lectura cierre;
    cierre.hz_directa = L[0].hz_directa;
    cierre.transmite_acimut(L[n - 1].hz_inversa, L[n - 1].acimut);
    L.push_back(cierre);
    // Example: a first azimuth of 0.001 carried round to 399.999 gives a difference of -399.998,
    // which reducida turns into a closure of 0.002.
    a.cierre_acimutal = reducida(L[0].acimut - L[n].acimut);

    const double pi = std::acos(-1.0);
    // The sums run over the n measured legs only, so the closing entry added above never counts.
    double suma_d = 0.0, suma_ap = 0.0, suma_mi = 0.0, suma_x = 0.0, suma_y = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        suma_d = suma_d + L[j].distancia_utm;
        suma_ap = suma_ap + (L[j].altura_aparato_directa + L[j].altura_aparato_inversa) / 2.0;
        suma_mi = suma_mi + (L[j].altura_mira_directa + L[j].altura_mira_inversa) / 2.0;
        suma_x = suma_x + std::fabs(L[j].incremento_x);
        suma_y = suma_y + std::fabs(L[j].incremento_y);
    }
    // D is the mean UTM distance of the legs and divides e_e + e_s below, so its rounding enters
    // the tolerance.
    const double D = suma_d / n;
    // The constants are written out as literals and combined in this exact order. The tolerance is
    // compared with EXPECT_EQ, so every intermediate rounding has to match.
    const double e_v = c.sensibilidad / 12.0;
    const double t_e = c.sensibilidad_estacion / 60.0 * 1.1111111111111112;
    const double e_e = std::sin(t_e * pi / 200) * (suma_ap / n);
    const double t_s = c.sensibilidad_mira / 60.0 * 1.1111111111111112;
    const double e_s = std::sin(t_s * pi / 200) * (suma_mi / n);
    const double e_d = (e_e + e_s) / D * 636620.0;
    const double e_p =
        (30.9 / c.aumentos) * (1 + (1 / std::sqrt(2.0)) * (4.0 * c.aumentos / 100.0));
    const double e_l = c.apreciacion / std::sqrt(2.0);
    // The explicit parentheses fix the order of the additions, ((v² + d²) + p²) + l², because
    // floating-point sums depend on it.
    const double e_T = std::sqrt(((e_v * e_v + e_d * e_d) + e_p * e_p) + e_l * e_l);
    // The tolerance grows with the square root of twice the leg count. For ten legs that is
    // sqrt(20), about 4.47, times e_T, then divided by 10000.
    a.tolerancia_acimutal = std::sqrt(2.0 * n) * e_T / 10000.0;
    // In a closed ring the last target is the first station, so any difference left over is the
    // linear closure error.
    a.cierre_x = L[n - 1].x_visado - L[0].x_utm_estacion;
    a.cierre_y = L[n - 1].y_visado - L[0].y_utm_estacion;
    // Each tolerance is the double nearest 1/300 times the summed absolute increments along that
    // axis. For example, increments adding up to 1500 m allow 5 m.
    a.tolerancia_x = 0.0033333333333333335 * suma_x;
    a.tolerancia_y = 0.0033333333333333335 * suma_y;
    return a;
}

// A leg holding only what the file and the ring start give it.
Lectura como_leida(const Lectura &l, bool primera) {
    // Everything except the twelve file fields starts at its default. This forces cierre_anillo to
    // compute all the derived values itself instead of finding them already filled in from the
    // example run.
    Lectura r;
    r.estacion = l.estacion;
    r.punto_visado = l.punto_visado;
    r.altura_aparato_directa = l.altura_aparato_directa;
    r.altura_aparato_inversa = l.altura_aparato_inversa;
    r.altura_mira_directa = l.altura_mira_directa;
    r.altura_mira_inversa = l.altura_mira_inversa;
    r.hz_directa = l.hz_directa;
    r.hz_inversa = l.hz_inversa;
    r.V_directa = l.V_directa;
    r.V_inversa = l.V_inversa;
    r.DG_directa = l.DG_directa;
    r.DG_inversa = l.DG_inversa;
    // Only the first leg of a ring receives its azimuth and UTM points from the ring start. Later
    // legs get theirs through chaining.
    if (primera) {
        r.acimut = l.acimut;
        r.x_utm_estacion = l.x_utm_estacion;
        r.y_utm_estacion = l.y_utm_estacion;
        r.x_utm_visado = l.x_utm_visado;
        r.y_utm_visado = l.y_utm_visado;
    }
    return r;
}

std::string informe_esperado(const std::vector<Anillo> &anillos) {
    std::string t;
    // The lambda is generic, so one helper prints both the int ring number and the double values.
    // Each formatted piece has to fit the 128-byte buffer.
    auto f = [&t](const char *formato, auto valor) {
        char b[128];
        std::snprintf(b, sizeof b, formato, valor);
        t += b;
    };
    // Rings are numbered from 1. Only the first n_lecturas legs are printed, so the closing entry
    // never appears in the report.
    for (std::size_t r = 0; r < anillos.size(); ++r) {
        const Anillo &a = anillos[r];
        // The ring number and the row of stars are appended separately, but together they form one
        // header line.
        f("********* Anillo: %d", static_cast<int>(r) + 1);
        t += " **************\n";
        for (int32_t j = 0; j < a.n_lecturas; ++j) {
            const Lectura &l = a.lecturas[j];
            t += "\n\n";
            // Each leg is labelled by its target, and every value line ends with a space before
            // the newline, matching the report byte for byte.
            t += "BASE:" + l.punto_visado + "\n";
            f("Azimut: %.4f \n", l.acimut);
            f("X: %.3f \n", l.x_visado);
            f("Y: %.3f \n", l.y_visado);
            f("H sin corregir: %.3f \n", l.cota_visado);
        }
        t += "\n";
        f("Error cierre acimutal: %.3f \n", a.cierre_acimutal);
        f("Tolerancia cierre acimutal: %.3f \n", a.tolerancia_acimutal);
        f("Error en X: %.3f \n", a.cierre_x);
        f("Error en Y: %.3f \n", a.cierre_y);
        f("Tolerancia en coordenadas X: %.3f \n", a.tolerancia_x);
        f("Tolerancia en coordenadas Y: %.3f \n", a.tolerancia_y);
        t += "\n";
    }
    return t;
}

// The helper fills only what inicio_anillo looks up: the two names, the target coordinates and the
// reciprocal azimuth. Each value is distinct, so the test can tell which stored leg was chosen.
Lectura lado(const std::string &estacion, const std::string &visado, double xv, double yv,
             double contraacimut) {
    Lectura l;
    l.estacion = estacion;
    l.punto_visado = visado;
    l.x_visado = xv;
    l.y_visado = yv;
    l.contraacimut = contraacimut;
    return l;
}

} // namespace

// ruido_test against the generator: four angles with 0.01 grad, then the two distances with the
// sigma from the distance as read, twelve draws each, in this order.
TEST(RuidoTest, OrdenDeLosSorteos) {
    struct Caso {
        int32_t semilla;
        int32_t indice;
        double dg_directa, dg_inversa;
    };
    // The cases cover a negative seed, a line index of 1500 that the sigma tables must grow to
    // reach, and a reverse distance of 0.
    const Caso casos[] = {{2, 0, 1000.0, 999.987}, {-3, 5, 250.125, 250.2}, {17, 1500, 12.5, 0}};
    for (const Caso &c : casos) {
        Lectura leida;
        leida.estacion = "E";
        leida.punto_visado = "V";
        leida.altura_aparato_directa = 1.5;
        leida.altura_aparato_inversa = 1.6;
        leida.altura_mira_directa = 1.7;
        leida.altura_mira_inversa = 1.8;
        leida.hz_directa = 12.3456;
        leida.hz_inversa = 234.5678;
        leida.V_directa = 99.1;
        leida.V_inversa = 100.9;
        leida.DG_directa = c.dg_directa;
        leida.DG_inversa = c.dg_inversa;
        leida.acimut = 33.0;

        // Each case uses a fresh run, so the generator state and the sigma tables start from
        // nothing.
        Corrida g(DIR_TEMPORAL, "");
        g.ej.generador.inicia_generador(c.semilla);
        g.ej.indice_linea = c.indice;
        Lectura l = leida;
        ruido_test(g.ej, l);

        Generador r;
        r.inicia_generador(c.semilla);
        Lectura esperada = leida;
        // The reference generator draws in the order that ruido_test must follow: both horizontal
        // readings, both vertical readings, then both distances.
        esperada.hz_directa = ruido(r, leida.hz_directa, 0.01);
        esperada.hz_inversa = ruido(r, leida.hz_inversa, 0.01);
        esperada.V_directa = ruido(r, leida.V_directa, 0.01);
        esperada.V_inversa = ruido(r, leida.V_inversa, 0.01);
        // The distance sigma comes from the forward distance alone, and both distances use it.
        const double sigma_m = leida.DG_directa / 2000000.0 + 0.004;
        esperada.DG_directa = ruido(r, leida.DG_directa, sigma_m);
        esperada.DG_inversa = ruido(r, leida.DG_inversa, sigma_m);
        EXPECT_EQ(l.hz_directa, esperada.hz_directa) << c.semilla;
        EXPECT_EQ(l.hz_inversa, esperada.hz_inversa) << c.semilla;
        EXPECT_EQ(l.V_directa, esperada.V_directa) << c.semilla;
        EXPECT_EQ(l.V_inversa, esperada.V_inversa) << c.semilla;
        EXPECT_EQ(l.DG_directa, esperada.DG_directa) << c.semilla;
        EXPECT_EQ(l.DG_inversa, esperada.DG_inversa) << c.semilla;
        EXPECT_EQ(l, esperada) << c.semilla; // heights, names and the rest untouched

        // Six values with twelve draws each make 72 draws. After ruido_test the generator must be
        // exactly 72 steps past the seed, no more and no fewer.
        Generador cuenta;
        cuenta.inicia_generador(c.semilla);
        for (int32_t k = 0; k < 72; ++k)
            cuenta.genera_aleatorio();
        EXPECT_EQ(g.ej.generador.estado, cuenta.estado) << c.semilla;
        EXPECT_EQ(g.ej.generador.estado, r.estado) << c.semilla;

        // The line index moves on by one per call. Only entry k is written, and the entries below
        // it stay zero.
        const auto k = static_cast<std::size_t>(c.indice);
        EXPECT_EQ(g.ej.indice_linea, c.indice + 1);
        ASSERT_GT(g.ej.sigma_angular.size(), k);
        ASSERT_GT(g.ej.sigma_distancia.size(), k);
        EXPECT_EQ(g.ej.sigma_angular[k], 100.0);
        EXPECT_EQ(g.ej.sigma_distancia[k], sigma_m * 1000.0);
        for (std::size_t i = 0; i < k; ++i) {
            EXPECT_EQ(g.ej.sigma_angular[i], 0.0);
            EXPECT_EQ(g.ej.sigma_distancia[i], 0.0);
        }
    }
    // Each operation rounded to double: 1000/2000000 + 0.004 is not exactly 0.0045.
    Corrida g(DIR_TEMPORAL, "");
    // This check uses a single call on an otherwise default leg, so the entry lands at index 0.
    Lectura l;
    l.DG_directa = 1000.0;
    ruido_test(g.ej, l);
    EXPECT_EQ(g.ej.sigma_distancia[0], 4.500000000000001);
}

// In test mode the sigma tables take one entry per line of the file, however many there are.
TEST(RuidoTest, TablasCrecenConElFichero) {
    const fs::path dir = ayuda::directorio_limpio();
    std::string texto;
    // Each line has a distance of its own, 100 + 2k, so a mix-up between entries would show as a
    // wrong sigma.
    for (int32_t k = 0; k < 1200; ++k)
        texto += "A;B;1.5;1.5;1.5;1.5;0;200;100;100;" + std::to_string(100 + 2 * k) +
                 ";100;\n"; // never returns to A: one open ring
    ayuda::escribe_fichero(dir / "Modelo_sintetico.txt", texto);
    Corrida g(dir, "");
    // The two geographic points and the ellipsoid are set because the first line starts a ring,
    // and starting a ring computes UTM coordinates from them.
    g.ej.latitud1 = 40.4;
    g.ej.longitud1 = -3.7;
    g.ej.latitud2 = 40.41;
    g.ej.longitud2 = -3.69;
    deriva_elipsoide(g.ej, 6378137.0, 0.0033528106647474805);
    lectura_modelo(g.ej);
    EXPECT_EQ(g.ej.indice_linea, 1200);
    ASSERT_GE(g.ej.sigma_distancia.size(), 1200u);
    ASSERT_GE(g.ej.sigma_angular.size(), 1200u);
    for (int32_t k = 0; k < 1200; ++k) {
        const double dg = 100 + 2 * k;
        EXPECT_EQ(g.ej.sigma_distancia[k], (dg / 2000000.0 + 0.004) * 1000.0) << k;
        EXPECT_EQ(g.ej.sigma_angular[k], 100.0) << k;
    }
    // No line ever returns to A, so no ring is stored and all 1200 legs stay pending.
    EXPECT_TRUE(g.ej.red.anillos.empty());
    EXPECT_EQ(g.ej.lecturas_anillo, 1200);
}

// Mode 1: noise and the noise sigmas as precisions; any other non-zero mode: the same noise but
// the a-priori precisions; 0 and 256: neither. The k-th leg over all rings takes entry k.
TEST(LecturaModelo, ModosDelRuidoYDeLasPrecisiones) {
    const fs::path dir = red_generada(25);
    const std::vector<std::vector<std::string>> campos = campos_del_modelo(dir);
    ASSERT_EQ(campos.size(), 25u);

    // The answers are mode 1, ellipsoid 2 and seed "5".
    auto test = hasta_modelo(dir, "1\n2\n", "5");
    ASSERT_EQ(test->ej.red.anillos.size(), 4u);
    const std::vector<Anillo> antes = test->ej.red.anillos;
    precisiones_test(test->ej);
    const std::vector<Anillo> &despues = test->ej.red.anillos;

    // k counts legs across all rings, which matches the file line order used to index the sigma
    // tables and the fields.
    std::size_t k = 0;
    for (std::size_t r = 0; r < antes.size(); ++r) {
        const int32_t n = antes[r].n_lecturas;
        ASSERT_EQ(despues[r].lecturas.size(), antes[r].lecturas.size());
        EXPECT_EQ(despues[r].lecturas[n], antes[r].lecturas[n]); // closing entry untouched
        for (int32_t j = 0; j < n; ++j, ++k) {
            const Lectura &l = despues[r].lecturas[j];
            // Field index 10 is the forward distance as written in the file, before any noise was
            // added.
            const double dg_leida = std::strtod(campos[k][10].c_str(), nullptr);
            EXPECT_EQ(test->ej.sigma_angular[k], 100.0) << k;
            EXPECT_EQ(test->ej.sigma_distancia[k], (dg_leida / 2000000.0 + 0.004) * 1000.0) << k;
            EXPECT_EQ(l.precision_angular_directa, test->ej.sigma_angular[k]) << k;
            EXPECT_EQ(l.precision_angular_inversa, test->ej.sigma_angular[k]) << k;
            EXPECT_EQ(l.precision_distancia_directa, test->ej.sigma_distancia[k]) << k;
            EXPECT_EQ(l.precision_distancia_inversa, test->ej.sigma_distancia[k]) << k;
            // The noise has moved the forward reading away from the file value, showing the leg
            // was perturbed.
            EXPECT_NE(l.hz_directa, std::strtod(campos[k][6].c_str(), nullptr)) << k;
            // Once the four precisions are restored, the leg must equal its state before
            // precisiones_test, so nothing else is touched.
            Lectura sin_cambio = l;
            sin_cambio.precision_angular_directa = antes[r].lecturas[j].precision_angular_directa;
            sin_cambio.precision_angular_inversa = antes[r].lecturas[j].precision_angular_inversa;
            sin_cambio.precision_distancia_directa =
                antes[r].lecturas[j].precision_distancia_directa;
            sin_cambio.precision_distancia_inversa =
                antes[r].lecturas[j].precision_distancia_inversa;
            EXPECT_EQ(sin_cambio, antes[r].lecturas[j]) << k;
        }
    }
    EXPECT_EQ(k, 25u);

    // Mode 2 draws the same noise from the same seed, so its rings and generator state match those
    // of mode 1. It keeps the a-priori precisions, so precisiones_test leaves its rings as they
    // were read.
    auto dos = hasta_modelo(dir, "2\n2\n", "5");
    EXPECT_EQ(dos->ej.modo_test, 2);
    precisiones_test(dos->ej);
    EXPECT_EQ(dos->ej.red.anillos, antes);
    EXPECT_EQ(dos->ej.generador.estado, test->ej.generador.estado);

    // 256 has 0 as its low eight bits, so it acts like 0: no noise is drawn and no sigma is
    // written.
    for (const char *respuestas : {"0\n2\n", "256\n2\n"}) {
        auto real = hasta_modelo(dir, respuestas, "5");
        EXPECT_EQ(real->ej.modo_test, 0);
        // A state equal to the seed shows the generator was never advanced.
        EXPECT_EQ(real->ej.generador.estado, 5u) << respuestas; // no draw
        EXPECT_EQ(real->ej.indice_linea, 0) << respuestas;
        for (double s : real->ej.sigma_angular)
            EXPECT_EQ(s, 0.0);
        for (double s : real->ej.sigma_distancia)
            EXPECT_EQ(s, 0.0);
        const std::vector<Anillo> leidos = real->ej.red.anillos;
        precisiones_test(real->ej);
        EXPECT_EQ(real->ej.red.anillos, leidos) << respuestas;
        std::size_t i = 0;
        for (const Anillo &a : leidos)
            for (int32_t j = 0; j < a.n_lecturas; ++j, ++i) {
                const Lectura &l = a.lecturas[j];
                // The readings must come through exactly as strtod reads fields 7 to 12 of the
                // file.
                const double fichero[6] = {l.hz_directa, l.hz_inversa, l.V_directa,
                                           l.V_inversa,  l.DG_directa, l.DG_inversa};
                for (std::size_t c = 0; c < 6; ++c)
                    EXPECT_EQ(fichero[c], std::strtod(campos[i][6 + c].c_str(), nullptr))
                        << respuestas << " line " << i << " field " << 7 + c;
            }
    }
}

// Lines gather into a ring until one returns to the ring's first station; a line whose target is
// its own station closes a ring of one leg; the lines after the last closed ring are dropped.
TEST(LecturaModelo, AnillosLineaALinea) {
    const fs::path dir = ayuda::directorio_limpio();
    // The string starts with ";" so it follows the two names directly. It supplies ten fields, and
    // only the first line appends a thirteenth, the azimuth 50.
    const std::string datos = ";1.5;1.6;1.7;1.8;0;200;100;100;100;100;";
    ayuda::escribe_fichero(dir / "Modelo_sintetico.txt",
                           "A;B" + datos + "50;\n" + "B;C" + datos + "\n" + "C;A" + datos + "\n" +
                               "C;C" + datos + "77;\n" + "B;D" + datos + "\n" + "D;B" + datos +
                               "\n" + "X;Y" + datos + "\n");
    Corrida g(dir, "");
    // Mode 0 keeps the noise off, so the readings stay exactly as written.
    g.ej.modo_test = 0;
    g.ej.latitud1 = 40.4;
    g.ej.longitud1 = -3.7;
    g.ej.latitud2 = 40.401;
    g.ej.longitud2 = -3.699;
    deriva_elipsoide(g.ej, 6378137.0, 0.0033528106647474805);
    lectura_modelo(g.ej);

    struct Esperado {
        std::vector<std::string> lados;
    };
    const Esperado esperados[] = {{{"AB", "BC", "CA"}}, {{"CC"}}, {{"BD", "DB"}}};
    const std::vector<Anillo> &anillos = g.ej.red.anillos;
    ASSERT_EQ(anillos.size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        const std::vector<std::string> &lados = esperados[r].lados;
        const auto n = static_cast<int32_t>(lados.size());
        EXPECT_EQ(anillos[r].n_lecturas, n) << r;
        ASSERT_EQ(anillos[r].lecturas.size(), lados.size() + 1) << r;
        for (int32_t j = 0; j < n; ++j)
            EXPECT_EQ(anillos[r].lecturas[j].estacion + anillos[r].lecturas[j].punto_visado,
                      lados[j])
                << r << " " << j;
        // The closing entry has empty names, so it can never match a station in later lookups.
        EXPECT_EQ(anillos[r].lecturas[n].estacion, "");
        EXPECT_EQ(anillos[r].lecturas[n].punto_visado, "");
        EXPECT_EQ(anillos[r].lecturas[n - 1].punto_visado, anillos[r].lecturas[0].estacion);
    }
    EXPECT_EQ(anillos[0].lecturas[0].acimut, 50.0);
    EXPECT_EQ(anillos[1].lecturas[0].acimut, 0.0); // field 13 of a later line is never read
    // The X;Y line never closes, so it remains as the pending ring and is not stored.
    EXPECT_EQ(g.ej.lecturas_anillo, 1);
    ASSERT_EQ(g.ej.a.lecturas.size(), 1u);
    EXPECT_EQ(g.ej.a.lecturas[0].estacion, "X");
}

// The first leg of the first ring: the azimuth of field 13 and the two fixed points.
TEST(InicioAnillo, PrimerAnillo) {
    struct Caso {
        std::string campo;
        double acimut;
    };
    // The azimuth field is read from its leading number: " 7x" gives 7, "1e2" gives 100, and both
    // the empty field and "abc" give 0.
    const Caso casos[] = {{"123.25", 123.25}, {"", 0}, {" 7x", 7}, {"1e2", 100}, {"abc", 0}};
    for (const Caso &c : casos) {
        Corrida g(DIR_TEMPORAL, "");
        g.ej.latitud1 = 40.403429333333335;
        g.ej.longitud1 = -3.701508916666667;
        g.ej.latitud2 = 40.40596297222222;
        g.ej.longitud2 = -3.6996570555555556;
        deriva_elipsoide(g.ej, 6378388.0, 0.003367003367003367);
        Lectura l;
        l.estacion = "P1";
        l.punto_visado = "P2";
        inicio_anillo(g.ej, l, c.campo);
        Lectura esperada;
        esperada.estacion = "P1";
        esperada.punto_visado = "P2";
        esperada.acimut = c.acimut;
        Lectura utm;
        // The expected points are computed independently from the same ellipsoid and coordinates.
        // Comparing whole legs then shows that nothing beyond the names, the azimuth and the four
        // UTM values is set.
        utm.calcula_utm_estacion(g.ej.Elegido, g.ej.latitud1, g.ej.longitud1);
        utm.calcula_utm_visado(g.ej.Elegido, g.ej.latitud2, g.ej.longitud2);
        esperada.x_utm_estacion = utm.x_utm_estacion;
        esperada.y_utm_estacion = utm.y_utm_estacion;
        esperada.x_utm_visado = utm.x_utm_visado;
        esperada.y_utm_visado = utm.y_utm_visado;
        EXPECT_EQ(l, esperada) << c.campo;
    }
}

// A later ring: station coordinates and azimuth from the last stored reverse of the leg, target
// coordinates from the last stored leg ending at the same point, by ring and then by leg.
TEST(InicioAnillo, LaUltimaCoincidenciaGanaEnCadaGrupo) {
    auto con_cierre = [](std::vector<Lectura> lados) {
        Anillo a;
        a.n_lecturas = static_cast<int32_t>(lados.size());
        a.lecturas = std::move(lados);
        // The values 99 would reveal it if the closing entry were ever taken as a match.
        a.lecturas.push_back(lado("", "", 99, 99, 99)); // closing entry: matches no name
        return a;
    };
    std::vector<Anillo> guardados = {
        con_cierre({lado("A", "B", 1, 2, 3), lado("B", "C", 4, 5, 6), lado("C", "A", 7, 8, 9)}),
        con_cierre(
            {lado("C", "B", 10, 11, 12), lado("B", "D", 13, 14, 15), lado("D", "C", 16, 17, 18)}),
        con_cierre(
            {lado("D", "B", 19, 20, 21), lado("B", "C", 22, 23, 24), lado("C", "D", 25, 26, 27)}),
        con_cierre(
            {lado("F", "G", 30, 31, 32), lado("H", "G", 33, 34, 35), lado("G", "F", 36, 37, 38)}),
    };
    struct Caso {
        std::string estacion, visado;
        double xe, ye, acimut, xv, yv;
    };
    // In the first case, station C comes from the latest stored leg B->C, which is ring 2 with 22,
    // 23, 24 over ring 0 with 4, 5, 6. Target B comes from the latest leg ending at B, which is
    // D->B in ring 2 with 19, 20.
    const Caso casos[] = {
        {"C", "B", 22, 23, 24, 19, 20}, // reverse in rings 0 and 2; target in rings 0, 1, 2
        {"B", "D", 19, 20, 21, 25, 26},
        {"A", "C", 7, 8, 9, 22, 23},
        {"K", "G", 0, 0, 0, 33, 34}, // two targets in one ring: the later leg
        {"G", "F", 30, 31, 32, 36, 37},
        {"E", "Z", 0, 0, 0, 0, 0}, // nothing stored: the values stay 0
    };
    for (const Caso &c : casos) {
        Corrida g(DIR_TEMPORAL, "");
        g.ej.red.anillos = guardados;
        // inicio_anillo must clear this pending ring, leaving an empty Anillo.
        g.ej.a = guardados[3]; // the ring read last
        Lectura l;
        l.estacion = c.estacion;
        l.punto_visado = c.visado;
        // For a later ring the field "123;" is ignored, since the azimuth comes from the stored
        // reverse leg or stays 0.
        inicio_anillo(g.ej, l, "123;");
        Lectura esperada;
        esperada.estacion = c.estacion;
        esperada.punto_visado = c.visado;
        esperada.x_utm_estacion = c.xe;
        esperada.y_utm_estacion = c.ye;
        esperada.acimut = c.acimut;
        esperada.x_utm_visado = c.xv;
        esperada.y_utm_visado = c.yv;
        EXPECT_EQ(l, esperada) << c.estacion << "->" << c.visado;
        EXPECT_EQ(g.ej.a, Anillo{}) << "the new ring starts empty";
        EXPECT_EQ(g.ej.red.anillos, guardados);
    }
}

// cierre_anillo on rings of one, two, three and ten legs: the first-, middle- and last-leg
// chains, the closing entry, the closures and their tolerances, in the written order.
TEST(CierreAnillo, CadenasCierresYTolerancias) {
    // In real mode the example gives one ring of ten legs. That ring is the source of the file
    // readings and the ring-start values.
    auto g = hasta_modelo(ayuda::copia_ejemplo(), "0\n2\n");
    ASSERT_EQ(g->ej.red.anillos.size(), 1u);
    const Anillo &ejemplo = g->ej.red.anillos[0];
    ASSERT_EQ(ejemplo.n_lecturas, 10);
    // The first n legs of the example form each test ring. Rings shorter than ten do not close
    // geometrically, but every chain must still match the reference bit for bit.
    for (int32_t n : {1, 2, 3, 10}) {
        Anillo a;
        a.n_lecturas = n;
        for (int32_t j = 0; j < n; ++j)
            a.lecturas.push_back(como_leida(ejemplo.lecturas[j], j == 0));
        const Anillo esperado = cierre_esperado(g->ej, a);
        cierre_anillo(g->ej, a);
        EXPECT_EQ(a, esperado) << n << " legs";
        if (n == 10) {
            // At ten legs the result must also equal what the full pass produced. This ties the
            // reference to lectura_modelo's own use of cierre_anillo.
            EXPECT_EQ(a, ejemplo);
        }
    }
    // Every ring's first height is h1 less the geoid undulation.
    EXPECT_EQ(ejemplo.lecturas[0].cota_inicial, g->ej.h1 - g->ej.ondulacion_geoide);
}

// The azimuth closure is brought into (-200, 200]; within it, it is the plain difference.
TEST(CierreAnillo, CierreAcimutalReducido) {
    struct Caso {
        double acimut, hz_directa, hz_inversa; // of the one leg
        double llevado, cierre;                // near these
    };
    // In the first case the carried azimuth is 0.001 + 200 - 0 + 199.998 = 399.999, giving a
    // closure of -399.998 + 400 = 0.002. In the last case it is 200, and the difference -200
    // becomes +200.
    const Caso casos[] = {
        {0.001, 199.998, 0.0, 399.999, 0.002}, {399.999, 0.0, 199.998, 0.001, -0.002},
        {100.0, 0.5, 200.0, 100.5, -0.5},      {250.0, 199.75, 0.0, 249.75, 0.25},
        {0.0, 0.0, 0.0, 200.0, 200.0},
    };
    auto g = hasta_modelo(ayuda::copia_ejemplo(), "0\n2\n");
    const Lectura base = como_leida(g->ej.red.anillos[0].lecturas[0], true);
    for (const Caso &c : casos) {
        Anillo a;
        a.n_lecturas = 1;
        a.lecturas.push_back(base);
        a.lecturas[0].acimut = c.acimut;
        a.lecturas[0].hz_directa = c.hz_directa;
        a.lecturas[0].hz_inversa = c.hz_inversa;
        cierre_anillo(g->ej, a);
        ASSERT_EQ(a.lecturas.size(), 2u);
        const Lectura &cierre = a.lecturas[1];
        EXPECT_NEAR(cierre.acimut, c.llevado, 1e-9) << c.acimut;
        Lectura esperada;
        esperada.hz_directa = c.hz_directa;
        esperada.acimut = cierre.acimut;
        // Apart from its azimuth, the closing entry holds only the forward reading.
        EXPECT_EQ(cierre, esperada) << c.acimut;
        const double d = a.lecturas[0].acimut - cierre.acimut;
        EXPECT_EQ(a.cierre_acimutal, reducida(d)) << c.acimut;
        EXPECT_NEAR(a.cierre_acimutal, c.cierre, 1e-9) << c.acimut;
        EXPECT_GT(a.cierre_acimutal, -200.0);
        EXPECT_LE(a.cierre_acimutal, 200.0);
    }
}

// The report of every ring, byte for byte, then the closing entries go.
TEST(InformeAnillos, TextoExactoYQuitaLosCierres) {
    // The answers are mode 1, ellipsoid 2 and seed "3". The precisions are applied before the
    // report, as in a full run.
    auto g = hasta_modelo(red_generada(25), "1\n2\n", "3");
    precisiones_test(g->ej);
    ASSERT_EQ(g->ej.red.anillos.size(), 4u);
    const std::vector<Anillo> antes = g->ej.red.anillos;
    const std::string previo = g->salida.str();
    informe_anillos(g->ej);
    // The report is appended to everything printed earlier and must not change any ring.
    EXPECT_EQ(g->salida.str(), previo + informe_esperado(antes));
    EXPECT_EQ(g->ej.red.anillos, antes);

    // Once the closing entries are removed, each ring holds exactly its n_lecturas legs, unchanged
    // in every other respect.
    quita_cierres(g->ej);
    ASSERT_EQ(g->ej.red.anillos.size(), antes.size());
    for (std::size_t r = 0; r < antes.size(); ++r) {
        const Anillo &a = g->ej.red.anillos[r];
        ASSERT_EQ(a.lecturas.size(), static_cast<std::size_t>(a.n_lecturas));
        Anillo esperado = antes[r];
        esperado.lecturas.pop_back();
        EXPECT_EQ(a, esperado);
    }
}

// Real mode on networks built from true coordinates: every ring closes within 1 cm in X and Y
// and within its azimuth tolerance; later rings start from the values of earlier ones.
TEST(RedEjemplo, ModoRealCadaAnilloCierra) {
    struct Caso {
        const char *que;
        fs::path dir;
        std::size_t anillos;
    };
    const Caso casos[] = {
        {"example", ayuda::copia_ejemplo(), 1},
        {"25 legs", red_generada(25), 4},
        {"60 legs", red_generada(60), 8},
    };
    for (const Caso &c : casos) {
        // Real mode adds no noise, so only the real geometry and rounding are left in the
        // closures.
        auto g = hasta_modelo(c.dir, "0\n2\n");
        const std::vector<Anillo> &anillos = g->ej.red.anillos;
        ASSERT_EQ(anillos.size(), c.anillos) << c.que;
        for (std::size_t r = 0; r < anillos.size(); ++r) {
            const Anillo &a = anillos[r];
            EXPECT_LE(std::fabs(a.cierre_x), 0.01) << c.que << " ring " << r + 1;
            EXPECT_LE(std::fabs(a.cierre_y), 0.01) << c.que << " ring " << r + 1;
            EXPECT_LE(std::fabs(a.cierre_acimutal), a.tolerancia_acimutal)
                << c.que << " ring " << r + 1;
            EXPECT_GT(a.tolerancia_acimutal, 0.0);
        }
    }

    // The whole run of the example in real mode prints the menus and then the report.
    const fs::path dir = ayuda::copia_ejemplo(".completa");
    auto g = hasta_modelo(dir, "0\n2\n");
    const ayuda::Resultado r = ayuda::ejecuta_en_proceso(configuracion_parvane(), dir, "0\n2\n");
    EXPECT_EQ(r.codigo, 0) << r.error;
    // Only the prefix is compared: the banner, the menus and then the ring report built from the
    // rings of the step-by-step run.
    const std::string inicio = banner + menus + informe_esperado(g->ej.red.anillos);
    EXPECT_EQ(r.salida.substr(0, inicio.size()), inicio);
}
