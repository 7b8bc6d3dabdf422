// Membership lookups and the row fillers of A, P and U.
#include "filas.hpp"

#include "angulos.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Centesimal seconds per radian, rounded to a whole number.
constexpr double segundos_por_radian = 636620.0;
constexpr double segundos_por_grado = 10000.0;
constexpr double milimetros_por_metro = 1000.0;

// Equal names; most names of a network differ in their last character, so that is compared
// before the whole.
bool mismo_nombre(const std::string &a, const std::string &b) {
    return a.size() == b.size() && (a.empty() || a.back() == b.back()) && a == b;
}

const Lectura &lectura_de(const Red &red, const ident_filas &fila) {
    return red.anillos[static_cast<std::size_t>(fila.num_anillo)]
        .lecturas[static_cast<std::size_t>(fila.num_lectura)];
}

// The leg that arrives at the observing station: the last earlier leg whose target is the
// station (earlier rings whole, then the legs before this one in its ring); without one, the
// first leg of the first ring.
const Lectura &lectura_anterior(const Red &red, const ident_filas &fila) {
    const std::string &buscado = fila.num_fila % 2 == 0 ? fila.estacion : fila.punto_visado;
    const Lectura *anterior = &red.anillos[0].lecturas[0];
    for (int32_t r = 0; r <= fila.num_anillo; ++r) {
        const std::vector<Lectura> &lecturas = red.anillos[static_cast<std::size_t>(r)].lecturas;
        const std::size_t fin =
            r < fila.num_anillo ? lecturas.size() : static_cast<std::size_t>(fila.num_lectura);
        for (std::size_t j = 0; j < fin; ++j) {
            if (mismo_nombre(lecturas[j].punto_visado, buscado)) {
                anterior = &lecturas[j];
            }
        }
    }
    return *anterior;
}

} // namespace

bool existe_punto(const Red &red, const std::string &nombre) {
    return std::any_of(red.puntos.begin(), red.puntos.end(),
                       [&](const std::string &p) { return mismo_nombre(p, nombre); });
}

bool es_incognita(const Red &red, const std::string &nombre) {
    return std::any_of(red.columnas.begin(), red.columnas.end(),
                       [&](const ident_columnas &c) { return mismo_nombre(c.punto, nombre); });
}

void rellena_a_angular(Red &red, ident_filas fila) {
    const Lectura &l = lectura_de(red, fila);
    const Lectura &s = lectura_anterior(red, fila);
    const double dx = l.x_visado - s.x_visado;
    const double dy = l.y_visado - s.y_visado;
    const double d2 = l.distancia_coordenadas * l.distancia_coordenadas;
    const double coef_dy = segundos_por_radian * (dy / d2);
    const double coef_dx = segundos_por_radian * (dx / d2);
    // The reverse direction takes the opposite signs in X and Y.
    const double signo = fila.num_fila % 2 == 0 ? 1.0 : -1.0;

    // Only an unknown point has columns: a known one matches none.
    const std::string &nombre = fila.estacion;
    const std::string &vis = fila.punto_visado;
    double *a = red.matriz_a[fila.num_fila];
    for (std::size_t c = 0; c < red.columnas.size(); ++c) {
        const ident_columnas &col = red.columnas[c];
        if (mismo_nombre(col.punto, nombre)) {
            if (col.tipo == "X") {
                a[c] = -signo * coef_dy;
            } else if (col.tipo == "Y") {
                a[c] = signo * coef_dx;
            } else {
                a[c] = -1.0;
            }
        } else if (mismo_nombre(col.punto, vis)) {
            if (col.tipo == "X") {
                a[c] = signo * coef_dy;
            } else if (col.tipo == "Y") {
                a[c] = -signo * coef_dx;
            }
        }
    }
}

void rellena_a_distancia(Red &red, ident_filas fila) {
    const Lectura &l = lectura_de(red, fila);
    const double angulo = a_radianes(l.acimut_coordenadas);
    const double seno = std::sin(angulo);
    const double coseno = std::cos(angulo);
    double *a = red.matriz_a[fila.num_fila];
    for (std::size_t c = 0; c < red.columnas.size(); ++c) {
        const ident_columnas &col = red.columnas[c];
        if (mismo_nombre(col.punto, fila.estacion)) {
            if (col.tipo == "X") {
                a[c] = -seno;
            } else if (col.tipo == "Y") {
                a[c] = -coseno;
            }
        } else if (mismo_nombre(col.punto, fila.punto_visado)) {
            if (col.tipo == "X") {
                a[c] = seno;
            } else if (col.tipo == "Y") {
                a[c] = coseno;
            }
        }
    }
}

void rellena_p_angular(Red &red, ident_filas fila) {
    if (fila.num_fila < 0 || static_cast<std::size_t>(fila.num_fila) >= red.filas.size()) {
        return;
    }
    const Lectura &l = lectura_de(red, fila);
    const double p =
        fila.num_fila % 2 == 0 ? l.precision_angular_directa : l.precision_angular_inversa;
    red.matriz_p[fila.num_fila][0] = 1.0 / (p * p);
}

void rellena_p_distancia(Red &red, ident_filas fila) {
    const Lectura &l = lectura_de(red, fila);
    const double q = l.precision_distancia_directa / milimetros_por_metro;
    // The row's own position in filas: the diagonal element.
    const auto k = static_cast<std::size_t>(fila.num_fila);
    if (fila.num_fila >= 0 && k < red.filas.size() && red.filas[k].num_fila == fila.num_fila) {
        red.matriz_p[fila.num_fila][0] = 1.0 / (q * q);
    }
}

void rellena_u_angular(Red &red, ident_filas fila) {
    const Lectura &l = lectura_de(red, fila);
    const double diferencia = fila.num_fila % 2 == 0 ? l.acimut - l.acimut_coordenadas
                                                     : l.contraacimut - l.contraacimut_coordenadas;
    red.matriz_u[fila.num_fila][0] = reduce_diferencia_angular(diferencia) * segundos_por_grado;
}

void rellena_u_distancia(Red &red, ident_filas fila) {
    const Lectura &l = lectura_de(red, fila);
    red.matriz_u[fila.num_fila][0] = l.distancia_utm - l.distancia_coordenadas;
}
