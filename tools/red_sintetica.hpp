// A synthetic traverse network built from known coordinates, and the text of the three input
// files that describe it. genera_red writes those files; tests compare an adjustment with the
// known coordinates.
//
// The network is built from chosen true values (UTM coordinates, heights above the geoid,
// instrument and target heights, one circle orientation per station) and the observations are
// found by inverting the programs' own reductions: horizontal readings are orientation plus grid
// azimuth, zenith angles give back the true height differences through the trigonometric
// levelling, and slope distances are iterated through the Lectura reductions until the UTM
// distance equals the grid distance. In real mode every ring then closes to a fraction of a
// millimetre.
//
// Shape: up to 10 legs make one ring P1 -> P2 -> ... -> Pn -> P1. More legs make a chain of
// rings of (n + 7) / 8 rings whose sizes differ by at most one (60 legs: four rings of 8 and four
// of 7); the total is always exactly n. Each later ring starts with the reverse of a middle leg
// of the ring before (the one farthest east) and returns to that leg's end; its new points lie on
// a jittered circle outside the earlier ring, so legs stay between about 150 and 500 m.
// P1 (base) and P2 are the fixed points; the whole construction is deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace red_sintetica {

// Up to 5000 legs the point names have at most five characters and every line of
// Modelo_sintetico.txt stays within 98 characters.
constexpr long lados_maximos = 5000;

struct Punto {
    std::string nombre;
    double x = 0;           // UTM easting, m
    double y = 0;           // UTM northing, m
    double cota = 0;        // height above the geoid, m
    double orientacion = 0; // circle reading of grid north at this station, grads
};

// A leg, by the indices of its station and target in Red::puntos.
struct Lado {
    int32_t estacion;
    int32_t visado;
};

// The points (P1 and P2 first) and the legs of each ring in the order they are observed.
struct Red {
    std::vector<Punto> puntos;
    std::vector<std::vector<Lado>> anillos;
};

// The network and the contents of CARACTERISTICAS_ESTACION.txt, COORDENADAS_MODELO_SINTETICO.txt
// and Modelo_sintetico.txt.
struct RedSintetica {
    Red red;
    std::string caracteristicas;
    std::string coordenadas;
    std::string modelo;
};

// The network of the given number of legs (3 to lados_maximos). Throws std::runtime_error naming
// the leg whose distance does not converge.
RedSintetica construye(int32_t lados);

} // namespace red_sintetica
