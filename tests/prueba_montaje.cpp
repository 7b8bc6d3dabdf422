// Points, rows and unknowns of the adjustment, the sizes and the filling of A, P and U, and the
// ending of a run whose network cannot be numbered.
#include "ayuda_ejecucion.hpp"
#include "error.hpp"
#include "filas.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ayuda::banner;
using ayuda::contenido;
using ayuda::Corrida;
using ayuda::menus;

// Rings given by their legs' names, closing entries already dropped.
std::vector<Anillo>
anillos_de(const std::vector<std::vector<std::pair<std::string, std::string>>> &r) {
    // Each inner list becomes one Anillo, and n_lecturas is taken from its pair count. Each
    // Lectura gets only its station and sighted point, so every other field keeps its default and
    // the rings compare equal when rebuilt from the same lists.
    std::vector<Anillo> anillos;
    for (const auto &lados : r) {
        Anillo a;
        a.n_lecturas = static_cast<int32_t>(lados.size());
        for (const auto &[estacion, visado] : lados) {
            Lectura l;
            l.estacion = estacion;
            l.punto_visado = visado;
            a.lecturas.push_back(l);
        }
        anillos.push_back(a);
    }
    return anillos;
}

// The phases from the start through the assembly of A, P and U.
std::unique_ptr<Corrida> hasta_montaje(const fs::path &dir, const std::string &respuestas) {
    // Runs the later phases in order on the same run. Identification works on rings with their
    // closing entries removed by quita_cierres, and the assembly uses the rows and columns that
    // identification builds.
    auto g = ayuda::hasta_modelo(dir, respuestas, "");
    precisiones_test(g->ej);
    informe_anillos(g->ej);
    quita_cierres(g->ej);
    identificacion_incognitas(g->ej);
    montaje_matrices(g->ej);
    return g;
}

// The memory refusal counts what each program makes: tolvik needs about 2.5 u x u doubles
// besides A, so 4000 legs (9000 unknowns) do not fit in 2 GiB, and the run stops before A is
// made, appending nothing.
TEST(Montaje, RedDemasiadoGrandeParaTolvik) {
    // 4000 legs give 3(4000-1) = 11997 rows and 9000 unknowns. A alone is 11997 x 9000 x 8 bytes,
    // about 0.86 GB, and 2.5 x 9000² doubles add about 1.62 GB, which is more than 2 GiB (about
    // 2.15 GB) in total.
    const fs::path dir = ayuda::copia_red_generada(4000);
    auto c = ayuda::corre(configuracion_tolvik(), dir, "", {"5"});
    EXPECT_EQ(c->codigo, 1);
    EXPECT_EQ(c->error.str(), "Error: la red es demasiado grande: 11997 observaciones y 9000 "
                              "incognitas no caben en 2 GiB de memoria\n");
    // An empty A shows that the refusal comes before A is allocated, not after.
    EXPECT_TRUE(c->ej.red.matriz_a.datos.empty());
    for (const std::string &r : ayuda::ficheros_resultado())
        EXPECT_FALSE(fs::exists(dir / r)) << r;
}

} // namespace

// Rows are {station, sighted point, ring, leg, row number}. Each leg except leg 0 of ring 0 gives
// a forward and a reverse direction row, then one distance row in forward order. Points are listed
// in order of first appearance. The base point and the station of leg 1 get no columns.
TEST(Identificacion, PuntosFilasYColumnas) {
    struct Caso {
        const char *que;
        std::vector<std::vector<std::pair<std::string, std::string>>> anillos;
        std::vector<std::string> puntos;
        double num_dir;
        std::vector<ident_filas> filas;
        std::vector<ident_columnas> columnas;
    };
    // First case: five legs give 10 direction rows (num_dir 10) and 5 distance rows. A and B are
    // fixed, so C and D take X, Y as columns 0 to 3 and e as columns 4 and 5, which makes u = 3 x
    // 2.
    const Caso casos[] = {
        {"two rings of three legs",
         {{{"A", "B"}, {"B", "C"}, {"C", "A"}}, {{"C", "B"}, {"B", "D"}, {"D", "C"}}},
         {"A", "B", "C", "D"},
         10.0,
         {{"B", "C", 0, 1, 0},
          {"C", "B", 0, 1, 1},
          {"C", "A", 0, 2, 2},
          {"A", "C", 0, 2, 3},
          {"C", "B", 1, 0, 4},
          {"B", "C", 1, 0, 5},
          {"B", "D", 1, 1, 6},
          {"D", "B", 1, 1, 7},
          {"D", "C", 1, 2, 8},
          {"C", "D", 1, 2, 9},
          {"B", "C", 0, 1, 10},
          {"C", "A", 0, 2, 11},
          {"C", "B", 1, 0, 12},
          {"B", "D", 1, 1, 13},
          {"D", "C", 1, 2, 14}},
         {{"C", 0, "X"},
          {"C", 1, "Y"},
          {"D", 2, "X"},
          {"D", 3, "Y"},
          {"C", 4, "e"},
          {"D", 5, "e"}}},
        {"the empty name is a point without unknowns",
         {{{"A", "B"}, {"B", "C"}, {"C", ""}, {"", "A"}}},
         {"A", "B", "C", ""},
         6.0,
         {{"B", "C", 0, 1, 0},
          {"C", "B", 0, 1, 1},
          {"C", "", 0, 2, 2},
          {"", "C", 0, 2, 3},
          {"", "A", 0, 3, 4},
          {"A", "", 0, 3, 5},
          {"B", "C", 0, 1, 6},
          {"C", "", 0, 2, 7},
          {"", "A", 0, 3, 8}},
         {{"C", 0, "X"}, {"C", 1, "Y"}, {"C", 2, "e"}}},
        {"the second fixed point is the station of leg 1",
         {{{"A", "B"}, {"C", "A"}}},
         {"A", "B", "C"},
         2.0,
         {{"C", "A", 0, 1, 0}, {"A", "C", 0, 1, 1}, {"C", "A", 0, 1, 2}},
         {{"B", 0, "X"}, {"B", 1, "Y"}, {"B", 2, "e"}}},
        {"a target seen first follows its station; later rings add points in order",
         {{{"A", "B"}, {"B", "A"}}, {{"B", "E"}, {"E", "D"}, {"D", "B"}}},
         {"A", "B", "E", "D"},
         8.0,
         {{"B", "A", 0, 1, 0},
          {"A", "B", 0, 1, 1},
          {"B", "E", 1, 0, 2},
          {"E", "B", 1, 0, 3},
          {"E", "D", 1, 1, 4},
          {"D", "E", 1, 1, 5},
          {"D", "B", 1, 2, 6},
          {"B", "D", 1, 2, 7},
          {"B", "A", 0, 1, 8},
          {"B", "E", 1, 0, 9},
          {"E", "D", 1, 1, 10},
          {"D", "B", 1, 2, 11}},
         {{"E", 0, "X"},
          {"E", 1, "Y"},
          {"D", 2, "X"},
          {"D", 3, "Y"},
          {"E", 4, "e"},
          {"D", 5, "e"}}},
    };
    // Each case gets a fresh run, so nothing is left over from the previous case.
    for (const Caso &c : casos) {
        Corrida g(DIR_TEMPORAL, "");
        g.ej.red.anillos = anillos_de(c.anillos);
        identificacion_incognitas(g.ej);
        EXPECT_EQ(g.ej.red.puntos, c.puntos) << c.que;
        EXPECT_EQ(g.ej.num_dir, c.num_dir) << c.que;
        EXPECT_EQ(g.ej.red.filas, c.filas) << c.que;
        EXPECT_EQ(g.ej.red.columnas, c.columnas) << c.que;
        // Identification must leave the rings themselves untouched.
        EXPECT_EQ(g.ej.red.anillos, anillos_de(c.anillos)) << c.que;
    }
}

// A, P and U sized m x u, m x m and m x 1, and filled by the direction-row fillers for rows 0 to
// 2(n-1)-1 and by the distance-row fillers for the rest.
TEST(Montaje, MatricesDeRedesCompletas) {
    // n is the number of legs. The example has 10 legs and 8 points with unknowns, so m = 27, u =
    // 24 and there are 18 direction rows. The generated network has 25 legs and 17 points, so m =
    // 72 and u = 51.
    struct Caso {
        const char *que;
        fs::path dir;
        std::string respuestas;
        int32_t n;
        int32_t puntos_con_incognitas;
    };
    const fs::path generada = ayuda::copia_red_generada(25, ".25");
    const Caso casos[] = {
        {"example, real mode", ayuda::copia_ejemplo(".real"), "0\n2\n", 10, 8},
        {"example, test mode", ayuda::copia_ejemplo(".test"), "1\n1\n", 10, 8},
        {"25 legs in 4 rings", generada, "1\n2\n", 25, 17},
    };
    for (const Caso &c : casos) {
        auto g = hasta_montaje(c.dir, c.respuestas);
        const Red &red = g->ej.red;
        // Leg 0 of the first ring makes no rows, hence n-1 legs. Each of those legs gives two
        // direction rows and one distance row.
        const int32_t m = 3 * (c.n - 1), u = 3 * c.puntos_con_incognitas;
        const int32_t direcciones = 2 * (c.n - 1);
        EXPECT_EQ(g->ej.num_dir, static_cast<double>(direcciones)) << c.que;
        ASSERT_EQ(static_cast<int32_t>(red.filas.size()), m) << c.que;
        ASSERT_EQ(static_cast<int32_t>(red.columnas.size()), u) << c.que;
        for (int32_t k = 0; k < m; ++k)
            EXPECT_EQ(red.filas[k].num_fila, k) << c.que;

        // The copy keeps the rows and columns but gets zeroed matrices. The fillers then rebuild
        // the expected A, P and U from the same rows the run produced.
        Red esperada = red;
        esperada.matriz_a = crea_matriz(m, u);
        // P is stored as an m x 1 column holding only its diagonal.
        esperada.matriz_p = crea_matriz(m, 1);
        esperada.matriz_u = crea_matriz(m, 1);
        for (int32_t k = 0; k < m; ++k) {
            if (k < direcciones) {
                rellena_a_angular(esperada, red.filas[k]);
                rellena_p_angular(esperada, red.filas[k]);
                rellena_u_angular(esperada, red.filas[k]);
            } else {
                rellena_a_distancia(esperada, red.filas[k]);
                rellena_p_distancia(esperada, red.filas[k]);
                rellena_u_distancia(esperada, red.filas[k]);
            }
        }
        EXPECT_EQ(red.matriz_a.filas, m);
        EXPECT_EQ(red.matriz_a.columnas, u);
        EXPECT_EQ(red.matriz_p.filas, m);
        EXPECT_EQ(red.matriz_p.columnas, 1);
        EXPECT_EQ(red.matriz_u.filas, m);
        EXPECT_EQ(red.matriz_u.columnas, 1);
        // Whole-matrix equality means the assembly must use the same filler for each row on the
        // same side of the direction/distance split.
        EXPECT_EQ(red.matriz_a, esperada.matriz_a) << c.que;
        EXPECT_EQ(red.matriz_p, esperada.matriz_p) << c.que;
        EXPECT_EQ(red.matriz_u, esperada.matriz_u) << c.que;
    }
}

// The ten-leg example: 27 rows, the first distance row is row 18, the base point and the
// second fixed point carry no unknowns.
TEST(Montaje, RedDeEjemploDeDiezLados) {
    // P1 is the base point and P2, the station of leg 1, is the second fixed point. P3 to P10 take
    // X, Y as columns 0 to 15 and e as columns 16 to 23.
    auto g = hasta_montaje(ayuda::copia_ejemplo(), "0\n2\n");
    const Red &red = g->ej.red;
    EXPECT_EQ(g->ej.num_dir, 18.0);
    ASSERT_EQ(red.filas.size(), 27u);
    // Rows 16 and 17 are the forward and reverse direction rows of leg 9, the last ones of the
    // direction block.
    EXPECT_EQ(red.filas[16], (ident_filas{"P10", "P1", 0, 9, 16}));
    EXPECT_EQ(red.filas[17], (ident_filas{"P1", "P10", 0, 9, 17}));
    // Distances restart from leg 1, so row 18 repeats leg 1's forward names.
    EXPECT_EQ(red.filas[18], (ident_filas{"P2", "P3", 0, 1, 18}));
    EXPECT_EQ(red.filas[26], (ident_filas{"P10", "P1", 0, 9, 26}));
    const std::vector<std::string> puntos = {"P1", "P2", "P3", "P4", "P5",
                                             "P6", "P7", "P8", "P9", "P10"};
    EXPECT_EQ(red.puntos, puntos);
    ASSERT_EQ(red.columnas.size(), 24u);
    EXPECT_EQ(red.columnas[0], (ident_columnas{"P3", 0, "X"}));
    EXPECT_EQ(red.columnas[15], (ident_columnas{"P10", 15, "Y"}));
    EXPECT_EQ(red.columnas[16], (ident_columnas{"P3", 16, "e"}));
    EXPECT_EQ(red.columnas[23], (ident_columnas{"P10", 23, "e"}));
}

// No stored ring, or a first ring of one leg: a Spanish message on standard error, exit code 1,
// after the ring report and before any file is written.
TEST(Montaje, RedQueNoSePuedeNumerar) {
    const std::string ejemplo = ayuda::lee_fichero(fs::path(DIR_EJEMPLO) / "Modelo_sintetico.txt");
    // Cutting the text at the last "P10;P1;" drops the leg that would close the ring, so no ring
    // is ever stored.
    const std::string sin_ultima = ejemplo.substr(0, ejemplo.rfind("P10;P1;"));
    // One leg whose station and sighted point are the same makes a first ring of a single leg.
    const std::string un_lado = "P1;P1;1.43;1.54;2.00;2.01;246.56751;195.16072;104.15704;"
                                "95.64096;322.7001;322.7687;32.97250;\n";
    struct Caso {
        const char *que;
        std::string modelo;
        bool sin_anillos;
    };
    // sin_anillos groups the cases by the message they must share: no stored ring, or a one-leg
    // first ring.
    const Caso casos[] = {
        {"empty file", "", true},
        {"a ring that never closes", sin_ultima, true},
        {"a first ring of one leg", un_lado, false},
        {"a first ring of one leg before a whole ring", un_lado + ejemplo, false},
    };
    // The first case of each kind records its message, and later cases of that kind must match it
    // exactly.
    std::string mensajes[2];
    int32_t i = 0;
    for (const Caso &c : casos) {
        // Each case works in its own copy of the example, with suffixes .0 to .3.
        const fs::path dir = ayuda::copia_ejemplo("." + std::to_string(i++));
        ayuda::escribe_fichero(dir / "Modelo_sintetico.txt", c.modelo);
        // A snapshot of the directory before the run, used to check that no file is written,
        // changed or removed.
        const std::set<std::string> antes = contenido(dir);
        const ayuda::Resultado r =
            ayuda::ejecuta_en_proceso(configuracion_parvane(), dir, "0\n2\n");
        EXPECT_EQ(r.codigo, 1) << c.que;
        EXPECT_EQ(r.error.rfind("Error: ", 0), 0u) << c.que << ": " << r.error;
        EXPECT_NE(r.error.find("anillo"), std::string::npos) << c.que << ": " << r.error;
        // Without this check, size() - 1 on an empty message would wrap around.
        ASSERT_FALSE(r.error.empty());
        // The message is a single line: its only newline is its last character.
        EXPECT_EQ(r.error.find('\n'), r.error.size() - 1) << c.que;
        std::string &mensaje = mensajes[c.sin_anillos ? 0 : 1];
        if (mensaje.empty())
            mensaje = r.error;
        EXPECT_EQ(r.error, mensaje) << c.que;
        EXPECT_EQ(r.salida.rfind(banner + menus, 0), 0u) << c.que;
        if (c.sin_anillos) {
            // With no rings the ring report prints nothing, so the output is just the banner and
            // the menus.
            EXPECT_EQ(r.salida, banner + menus) << c.que;
        } else {
            EXPECT_NE(r.salida.find("********* Anillo: 1 **************\n"), std::string::npos);
        }
        EXPECT_EQ(r.salida.find("t="), std::string::npos) << c.que;
        EXPECT_EQ(contenido(dir), antes) << c.que;
    }
    // The two kinds of failure must give different messages.
    EXPECT_NE(mensajes[0], mensajes[1]);

    // The phase itself leaves the lists empty.
    Corrida g(DIR_TEMPORAL, "");
    // A fresh run has no rings, so identification throws directly.
    EXPECT_THROW(identificacion_incognitas(g.ej), ErrorEjecucion);
    // A one-leg first ring throws even when a valid ring follows it.
    g.ej.red.anillos = anillos_de({{{"A", "A"}}, {{"A", "B"}, {"B", "A"}}});
    EXPECT_THROW(identificacion_incognitas(g.ej), ErrorEjecucion);
    // A failed identification leaves points, rows and columns empty.
    EXPECT_TRUE(g.ej.red.puntos.empty());
    EXPECT_TRUE(g.ej.red.filas.empty());
    EXPECT_TRUE(g.ej.red.columnas.empty());
}
