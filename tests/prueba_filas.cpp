// Membership lookups and the row fillers of A, P and U on a six-leg network of two rings.
#include "filas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Tramo {
    const char *estacion;
    const char *visado;
    double x_visado, y_visado, distancia_coordenadas;
    double acimut, acimut_coordenadas, contraacimut, contraacimut_coordenadas;
    double distancia_utm;
    double prec_ang_directa, prec_ang_inversa, prec_dist_directa, prec_dist_inversa;
};

Lectura lectura_de(const Tramo &t) {
    Lectura l;
    l.estacion = t.estacion;
    l.punto_visado = t.visado;
    l.x_visado = t.x_visado;
    l.y_visado = t.y_visado;
    l.distancia_coordenadas = t.distancia_coordenadas;
    l.acimut = t.acimut;
    l.acimut_coordenadas = t.acimut_coordenadas;
    l.contraacimut = t.contraacimut;
    l.contraacimut_coordenadas = t.contraacimut_coordenadas;
    l.distancia_utm = t.distancia_utm;
    l.precision_angular_directa = t.prec_ang_directa;
    l.precision_angular_inversa = t.prec_ang_inversa;
    l.precision_distancia_directa = t.prec_dist_directa;
    l.precision_distancia_inversa = t.prec_dist_inversa;
    return l;
}

Anillo anillo_de(const std::vector<Tramo> &tramos) {
    Anillo a;
    a.n_lecturas = static_cast<int32_t>(tramos.size());
    for (const Tramo &t : tramos) {
        a.lecturas.push_back(lectura_de(t));
    }
    return a;
}

// Ring 0: A->B, B->C, C->A; ring 1: C->B, B->D, D->C. A and B are the fixed points. Each ring
// carries its own coordinates of the points it reaches: ring 1 puts B at (112.5, 205.25) and C
// at (115.75, 208.5), so the leg chosen as the previous one shows in the coefficients. Some
// stored coordinate distances deliberately differ from the coordinates.
Red red_seis_tramos() {
    Red red;
    red.anillos.push_back(anillo_de({
        {"A", "B", 112.0, 205.0, 13.0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
        {"B", "C", 115.0, 209.0, 5.0, 50.0123, 50.0100, 250.0098, 250.0100, 5.0021, 10.0, 20.0, 5.0,
         9.0},
        {"C", "A", 100.0, 200.0, 17.5, 259.5, 260.5, 59.75, 60.5, 17.4899, 4.0, 5.0, 2.5, 3.0},
    }));
    red.anillos.push_back(anillo_de({
        {"C", "B", 112.5, 205.25, 4.5, 250.0001, 250.0, 50.0003, 50.0, 4.4998, 8.0, 16.0, 4.0, 1.0},
        {"B", "D", 112.75, 204.5, 0.75, 181.25, 181.2498, 381.2502, 381.25, 0.7501, 2.5, 3.0, 1.5,
         1.0},
        {"D", "C", 115.75, 208.5, 5.0, 99.99, 100.0, 300.002, 300.0, 5.003, 6.0, 7.0, 3.0, 1.0},
    }));
    red.puntos = {"A", "B", "C", "D"};
    red.columnas = {{"C", 0, "X"}, {"C", 1, "Y"}, {"D", 2, "X"},
                    {"D", 3, "Y"}, {"C", 4, "e"}, {"D", 5, "e"}};
    red.filas = {
        {"B", "C", 0, 1, 0},  {"C", "B", 0, 1, 1},  {"C", "A", 0, 2, 2},  {"A", "C", 0, 2, 3},
        {"C", "B", 1, 0, 4},  {"B", "C", 1, 0, 5},  {"B", "D", 1, 1, 6},  {"D", "B", 1, 1, 7},
        {"D", "C", 1, 2, 8},  {"C", "D", 1, 2, 9},  {"B", "C", 0, 1, 10}, {"C", "A", 0, 2, 11},
        {"C", "B", 1, 0, 12}, {"B", "D", 1, 1, 13}, {"D", "C", 1, 2, 14},
    };
    return red;
}

void dimensiona(Red &red) {
    const auto m = static_cast<int32_t>(red.filas.size());
    red.matriz_a = crea_matriz(m, static_cast<int32_t>(red.columnas.size()));
    red.matriz_p = crea_matriz(m, 1);
    red.matriz_u = crea_matriz(m, 1);
}

const Lectura &lectura(const Red &red, int32_t anillo, int32_t tramo) {
    return red.anillos[static_cast<std::size_t>(anillo)].lecturas[static_cast<std::size_t>(tramo)];
}

enum class Termino { mas_dy, menos_dy, mas_dx, menos_dx, menos_uno };

struct Entrada {
    int32_t columna;
    Termino termino;
};

// Expected row of A for a direction row: dX, dY from the target of the previous leg S to the
// target of the observed leg L, over L's stored coordinate distance squared.
std::vector<double> fila_angular_esperada(const Red &red, const ident_filas &f, int32_t anillo_s,
                                          int32_t tramo_s, const std::vector<Entrada> &entradas) {
    const Lectura &l = lectura(red, f.num_anillo, f.num_lectura);
    const Lectura &s = lectura(red, anillo_s, tramo_s);
    const double dx = l.x_visado - s.x_visado;
    const double dy = l.y_visado - s.y_visado;
    const double d2 = l.distancia_coordenadas * l.distancia_coordenadas;
    std::vector<double> fila(red.columnas.size(), 0.0);
    for (const Entrada &e : entradas) {
        double v = 0.0;
        switch (e.termino) {
        case Termino::mas_dy:
            v = 636620.0 * (dy / d2);
            break;
        case Termino::menos_dy:
            v = -636620.0 * (dy / d2);
            break;
        case Termino::mas_dx:
            v = 636620.0 * (dx / d2);
            break;
        case Termino::menos_dx:
            v = -636620.0 * (dx / d2);
            break;
        case Termino::menos_uno:
            v = -1.0;
            break;
        }
        fila[static_cast<std::size_t>(e.columna)] = v;
    }
    return fila;
}

std::vector<double> fila_de(const Matriz &m, int32_t i) {
    return std::vector<double>(m[i], m[i] + m.columnas);
}

void espera_solo_fila(const Matriz &m, int32_t fila, const std::vector<double> &esperada) {
    for (int32_t i = 0; i < m.filas; ++i) {
        if (i == fila) {
            EXPECT_EQ(fila_de(m, i), esperada) << "fila " << i;
        } else {
            EXPECT_EQ(fila_de(m, i), std::vector<double>(static_cast<std::size_t>(m.columnas)))
                << "fila " << i << " escrita";
        }
    }
}

TEST(Pertenencia, ExistePuntoYEsIncognita) {
    Red red = red_seis_tramos();
    struct Caso {
        std::string nombre;
        bool punto, incognita;
    };
    const Caso casos[] = {
        {"A", true, false},   {"B", true, false},  {"C", true, true},
        {"D", true, true},    {"c", false, false}, {"C ", false, false},
        {" C", false, false}, {"", false, false},  {"E", false, false},
    };
    for (const Caso &c : casos) {
        EXPECT_EQ(existe_punto(red, c.nombre), c.punto) << "'" << c.nombre << "'";
        EXPECT_EQ(es_incognita(red, c.nombre), c.incognita) << "'" << c.nombre << "'";
    }
    const Red vacia;
    EXPECT_FALSE(existe_punto(vacia, "A"));
    EXPECT_FALSE(existe_punto(vacia, ""));
    EXPECT_FALSE(es_incognita(vacia, "A"));
}

// Every direction row of the network: the leg S it takes, the entries and their signs.
TEST(RellenaAAngular, RedDeSeisTramos) {
    using T = Termino;
    struct Caso {
        int32_t fila;
        int32_t anillo_s, tramo_s;
        std::vector<Entrada> entradas;
    };
    const Caso casos[] = {
        // Observed at the fixed point B: only the target's X and Y, no -1.
        {0, 0, 0, {{0, T::mas_dy}, {1, T::menos_dx}}},
        {1, 0, 0, {{0, T::mas_dy}, {1, T::menos_dx}, {4, T::menos_uno}}},
        // Aimed at the fixed point A: only the station's X, Y and e.
        {2, 0, 1, {{0, T::menos_dy}, {1, T::mas_dx}, {4, T::menos_uno}}},
        {3, 0, 1, {{0, T::menos_dy}, {1, T::mas_dx}}},
        // First leg of ring 1: S is B->C of ring 0, not D->C that closes ring 1.
        {4, 0, 1, {{0, T::menos_dy}, {1, T::mas_dx}, {4, T::menos_uno}}},
        {5, 0, 1, {{0, T::menos_dy}, {1, T::mas_dx}}},
        // Two earlier legs end at B; the last one, C->B of ring 1, wins.
        {6, 1, 0, {{2, T::mas_dy}, {3, T::menos_dx}}},
        {7, 1, 0, {{2, T::mas_dy}, {3, T::menos_dx}, {5, T::menos_uno}}},
        {8,
         1,
         1,
         {{2, T::menos_dy}, {3, T::mas_dx}, {5, T::menos_uno}, {0, T::mas_dy}, {1, T::menos_dx}}},
        {9,
         1,
         1,
         {{0, T::mas_dy}, {1, T::menos_dx}, {4, T::menos_uno}, {2, T::menos_dy}, {3, T::mas_dx}}},
    };
    Red red = red_seis_tramos();
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.fila);
        dimensiona(red);
        const ident_filas f = red.filas[static_cast<std::size_t>(c.fila)];
        rellena_a_angular(red, f);
        espera_solo_fila(red.matriz_a, c.fila,
                         fila_angular_esperada(red, f, c.anillo_s, c.tramo_s, c.entradas));
        EXPECT_EQ(red.filas[static_cast<std::size_t>(c.fila)], f);
    }
}

// D->C of ring 1 is a 3-4-5 leg: dX = 3, dY = 4 from D (target of B->D) to C, distance 5.
TEST(RellenaAAngular, TramoTresCuatroCinco) {
    Red red = red_seis_tramos();
    dimensiona(red);
    rellena_a_angular(red, red.filas[8]);
    rellena_a_angular(red, red.filas[9]);
    const double cy = 636620.0 * (4.0 / 25.0);
    const double cx = 636620.0 * (3.0 / 25.0);
    // Columns: C X, C Y, D X, D Y, C e, D e. Forward D->C: D is the station.
    EXPECT_EQ(fila_de(red.matriz_a, 8), (std::vector<double>{cy, -cx, -cy, cx, 0.0, -1.0}));
    // Reverse C->D: opposite signs, the -1 moves to C's orientation.
    EXPECT_EQ(fila_de(red.matriz_a, 9), (std::vector<double>{cy, -cx, -cy, cx, -1.0, 0.0}));
}

// Separate cases: no earlier leg ends at the station (S falls back to leg 0 of ring 0), and a
// leg that ends where it starts (the leg itself is never S; only the station rule applies).
TEST(RellenaAAngular, SinTramoAnteriorYEstacionIgualAlVisado) {
    Red red;
    red.anillos.push_back(anillo_de({
        {"A", "B", 10.0, 20.0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1},
        {"B", "A", 0.0, 0.0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1},
    }));
    red.anillos.push_back(anillo_de({
        {"E", "F", 20.0, 30.0, 2.0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
    }));
    red.anillos.push_back(anillo_de({
        {"G", "G", 12.0, 16.0, 4.0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
    }));
    red.columnas = {{"E", 0, "X"}, {"E", 1, "Y"}, {"F", 2, "X"}, {"F", 3, "Y"}, {"G", 4, "X"},
                    {"G", 5, "Y"}, {"E", 6, "e"}, {"F", 7, "e"}, {"G", 8, "e"}};
    red.filas = {{"B", "A", 0, 1, 0}, {"A", "B", 0, 1, 1}, {"E", "F", 1, 0, 2},
                 {"F", "E", 1, 0, 3}, {"G", "G", 2, 0, 4}, {"G", "G", 2, 0, 5}};
    dimensiona(red);
    for (int32_t k = 2; k < 6; ++k) {
        rellena_a_angular(red, red.filas[static_cast<std::size_t>(k)]);
    }
    // E->F against the target of leg 0 of ring 0: dX = 10, dY = 10, D^2 = 4.
    const double c = 636620.0 * (10.0 / 4.0);
    EXPECT_EQ(fila_de(red.matriz_a, 2),
              (std::vector<double>{-c, c, c, -c, 0.0, 0.0, -1.0, 0.0, 0.0}));
    EXPECT_EQ(fila_de(red.matriz_a, 3),
              (std::vector<double>{-c, c, c, -c, 0.0, 0.0, 0.0, -1.0, 0.0}));
    // G->G: dX = 2, dY = -4 against the same fallback, D^2 = 16; station entries only.
    const double gx = 636620.0 * (2.0 / 16.0);
    const double gy = 636620.0 * (-4.0 / 16.0);
    EXPECT_EQ(fila_de(red.matriz_a, 4),
              (std::vector<double>{0.0, 0.0, 0.0, 0.0, -gy, gx, 0.0, 0.0, -1.0}));
    EXPECT_EQ(fila_de(red.matriz_a, 5),
              (std::vector<double>{0.0, 0.0, 0.0, 0.0, gy, -gx, 0.0, 0.0, -1.0}));
}

TEST(RellenaADistancia, SenosYCosenosDelAcimut) {
    const double pi = std::acos(-1.0);
    struct Caso {
        int32_t fila;
        std::vector<int32_t> estacion; // X, Y columns of the station, if unknown
        std::vector<int32_t> visado;   // X, Y columns of the target, if unknown
    };
    const Caso casos[] = {
        {10, {}, {0, 1}}, {11, {0, 1}, {}},     {12, {0, 1}, {}},
        {13, {}, {2, 3}}, {14, {2, 3}, {0, 1}},
    };
    Red red = red_seis_tramos();
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.fila);
        dimensiona(red);
        const ident_filas f = red.filas[static_cast<std::size_t>(c.fila)];
        rellena_a_distancia(red, f);
        const double a = lectura(red, f.num_anillo, f.num_lectura).acimut_coordenadas;
        std::vector<double> esperada(red.columnas.size(), 0.0);
        if (!c.estacion.empty()) {
            esperada[static_cast<std::size_t>(c.estacion[0])] = -std::sin((pi * a) / 200.0);
            esperada[static_cast<std::size_t>(c.estacion[1])] = -std::cos((pi * a) / 200.0);
        }
        if (!c.visado.empty()) {
            esperada[static_cast<std::size_t>(c.visado[0])] = std::sin((pi * a) / 200.0);
            esperada[static_cast<std::size_t>(c.visado[1])] = std::cos((pi * a) / 200.0);
        }
        espera_solo_fila(red.matriz_a, c.fila, esperada);
    }
    // D->C has acimut_coordenadas 100: X entries -1 and +1, Y entries the rounded cos(pi/2).
    const std::vector<double> fila = fila_de(red.matriz_a, 14);
    EXPECT_EQ(fila[2], -1.0);
    EXPECT_EQ(fila[0], 1.0);
    EXPECT_EQ(fila[3], -std::cos((pi * 100.0) / 200.0));
    EXPECT_EQ(fila[1], std::cos((pi * 100.0) / 200.0));
    EXPECT_NE(fila[1], 0.0);
}

TEST(RellenaP, PesosDiagonales) {
    struct Caso {
        int32_t fila;
        double peso;
    };
    // Forward angular precision on even rows, reverse on odd rows; distance rows take the
    // forward distance precision, given in millimetres, in metres.
    auto por_mm = [](double mm) { return 1.0 / ((mm / 1000.0) * (mm / 1000.0)); };
    const Caso casos[] = {
        {0, 0.01},
        {1, 1.0 / (20.0 * 20.0)},
        {2, 1.0 / (4.0 * 4.0)},
        {3, 1.0 / (5.0 * 5.0)},
        {4, 1.0 / (8.0 * 8.0)},
        {5, 1.0 / (16.0 * 16.0)},
        {6, 1.0 / (2.5 * 2.5)},
        {7, 1.0 / (3.0 * 3.0)},
        {8, 1.0 / (6.0 * 6.0)},
        {9, 1.0 / (7.0 * 7.0)},
        {10, por_mm(5.0)},
        {11, por_mm(2.5)},
        {12, por_mm(4.0)},
        {13, por_mm(1.5)},
        {14, por_mm(3.0)},
    };
    Red red = red_seis_tramos();
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.fila);
        dimensiona(red);
        const ident_filas f = red.filas[static_cast<std::size_t>(c.fila)];
        if (c.fila < 10) {
            rellena_p_angular(red, f);
        } else {
            rellena_p_distancia(red, f);
        }
        // P is kept as its diagonal: the weight is the only element of its row.
        espera_solo_fila(red.matriz_p, c.fila, {c.peso});
    }

    // A row number that is no position of filas writes nothing.
    red.filas.pop_back();
    dimensiona(red);
    red.matriz_p = crea_matriz(15, 1);
    rellena_p_angular(red, {"D", "C", 1, 2, 14});
    rellena_p_distancia(red, {"D", "C", 1, 2, 14});
    EXPECT_EQ(red.matriz_p, crea_matriz(15, 1));
}

TEST(RellenaU, TerminosIndependientes) {
    struct Caso {
        int32_t fila;
        double valor;
    };
    const Caso casos[] = {
        {0, (50.0123 - 50.0100) * 10000.0},
        {1, (250.0098 - 250.0100) * 10000.0},
        {2, (259.5 - 260.5) * 10000.0},
        {3, (59.75 - 60.5) * 10000.0},
        {4, (250.0001 - 250.0) * 10000.0},
        {5, (50.0003 - 50.0) * 10000.0},
        {6, (181.25 - 181.2498) * 10000.0},
        {7, (381.2502 - 381.25) * 10000.0},
        {8, (99.99 - 100.0) * 10000.0},
        {9, (300.002 - 300.0) * 10000.0},
        {10, 5.0021 - 5.0},
        {11, 17.4899 - 17.5},
        {12, 4.4998 - 4.5},
        {13, 0.7501 - 0.75},
        {14, 5.003 - 5.0},
    };
    Red red = red_seis_tramos();
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.fila);
        dimensiona(red);
        const ident_filas f = red.filas[static_cast<std::size_t>(c.fila)];
        if (c.fila < 10) {
            rellena_u_angular(red, f);
        } else {
            rellena_u_distancia(red, f);
        }
        espera_solo_fila(red.matriz_u, c.fila, {c.valor});
    }
}

// The angular difference is brought into (-200, 200] grads before it becomes cc.
TEST(RellenaU, DiferenciaAngularEnMedioCirculo) {
    struct Caso {
        int32_t fila;
        double observado, calculado;
        double valor;
    };
    const Caso casos[] = {
        {0, 399.99, 0.01, ((399.99 - 0.01) - 400.0) * 10000.0},
        {1, 399.99, 0.01, ((399.99 - 0.01) - 400.0) * 10000.0},
        {0, 0.01, 399.99, ((0.01 - 399.99) + 400.0) * 10000.0},
        {1, 0.01, 399.99, ((0.01 - 399.99) + 400.0) * 10000.0},
        {0, 300.0, 100.0, 200.0 * 10000.0},
        {0, 100.0, 300.0, 200.0 * 10000.0},
        {0, 150.25, 150.125, (150.25 - 150.125) * 10000.0},
        {1, 0.0123, 0.0100, (0.0123 - 0.0100) * 10000.0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(testing::Message() << c.fila << " " << c.observado << " " << c.calculado);
        Red red;
        Tramo t{"A", "B", 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
        if (c.fila % 2 == 0) {
            t.acimut = c.observado;
            t.acimut_coordenadas = c.calculado;
            t.contraacimut = 1.0; // the other sense must not be read
        } else {
            t.contraacimut = c.observado;
            t.contraacimut_coordenadas = c.calculado;
            t.acimut = 1.0;
        }
        red.anillos.push_back(anillo_de({t}));
        red.filas = {{"A", "B", 0, 0, 0}, {"B", "A", 0, 0, 1}};
        dimensiona(red);
        rellena_u_angular(red, red.filas[static_cast<std::size_t>(c.fila)]);
        espera_solo_fila(red.matriz_u, c.fila, {c.valor});
    }
    // 399.99 against 0.01 is a small negative difference (about -200 cc), not nearly a full
    // circle.
    Red red;
    red.anillos.push_back(anillo_de({{"A", "B", 0, 0, 0, 399.99, 0.01, 0, 0, 0, 1, 1, 1, 1}}));
    red.filas = {{"A", "B", 0, 0, 0}};
    dimensiona(red);
    rellena_u_angular(red, red.filas[0]);
    EXPECT_NEAR(red.matriz_u[0][0], -200.0, 1e-6);
}

// Filling the whole network in the driver's order gives every row at once.
TEST(Rellena, RedCompletaSinInterferencias) {
    Red red = red_seis_tramos();
    dimensiona(red);
    for (int32_t k = 0; k < 15; ++k) {
        const ident_filas f = red.filas[static_cast<std::size_t>(k)];
        k < 10 ? rellena_a_angular(red, f) : rellena_a_distancia(red, f);
    }
    for (int32_t k = 0; k < 15; ++k) {
        const ident_filas f = red.filas[static_cast<std::size_t>(k)];
        k < 10 ? rellena_p_angular(red, f) : rellena_p_distancia(red, f);
    }
    for (int32_t k = 0; k < 15; ++k) {
        const ident_filas f = red.filas[static_cast<std::size_t>(k)];
        k < 10 ? rellena_u_angular(red, f) : rellena_u_distancia(red, f);
    }
    for (int32_t k = 0; k < 15; ++k) {
        Red sola = red_seis_tramos();
        dimensiona(sola);
        const ident_filas f = sola.filas[static_cast<std::size_t>(k)];
        k < 10 ? rellena_a_angular(sola, f) : rellena_a_distancia(sola, f);
        k < 10 ? rellena_p_angular(sola, f) : rellena_p_distancia(sola, f);
        k < 10 ? rellena_u_angular(sola, f) : rellena_u_distancia(sola, f);
        EXPECT_EQ(fila_de(red.matriz_a, k), fila_de(sola.matriz_a, k)) << k;
        EXPECT_EQ(fila_de(red.matriz_p, k), fila_de(sola.matriz_p, k)) << k;
        EXPECT_EQ(fila_de(red.matriz_u, k), fila_de(sola.matriz_u, k)) << k;
    }
    EXPECT_EQ(red.filas, red_seis_tramos().filas);
    EXPECT_EQ(red.anillos, red_seis_tramos().anillos);
}

} // namespace
