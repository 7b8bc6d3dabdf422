// Azimuth transfer, reciprocals, coordinates from azimuths and azimuths from coordinates.
#include "angulos.hpp"
#include "registros.hpp"

#include <cmath>
#include <numbers>

namespace {

// Reciprocal of an azimuth; one outside [0, 400) is first brought into it.
double invierte_acimut(double acimut) {
    acimut = reduce_acimut(acimut);
    // A reciprocal of exactly 200 gives 400, not 0, while one of 0 gives 200.
    if (acimut <= 200) {
        return acimut + 200;
    }
    return acimut - 200;
}

} // namespace

// The previous leg's reciprocal, minus the backsight reading, plus the foresight reading. For
// example, with acimut_anterior 350, hz_atras 20 and hz_directa 300: 150 - 20 + 300 = 430, which
// the reduction below turns into 30.
void Lectura::transmite_acimut(double hz_atras, double acimut_anterior) {
    double resultado = (invierte_acimut(acimut_anterior) - hz_atras) + hz_directa;
    // Into [0, 400] by whole circles; exactly 0 and exactly 400 stay. An infinite sum stays
    // infinite, as single steps of 400 would leave it.
    const bool finito = std::isfinite(resultado);
    if (finito && resultado > 400) {
        resultado = std::fmod(resultado, 400.0);
        // A whole number of circles such as 800 leaves 0 from fmod, and that is kept as 400 rather
        // than 0.
        if (resultado == 0) {
            resultado = 400;
        }
    } else if (finito && resultado < 0) {
        // For -30, fmod gives -30 and adding 400 gives 370. For -400, fmod gives -0, which is not
        // below 0, so the else branch stores a plain 0.
        resultado = std::fmod(resultado, 400.0);
        if (resultado < 0) {
            resultado += 400;
        } else {
            resultado = 0;
        }
    }
    acimut = resultado;
}

void Lectura::calcula_contraacimut() {
    contraacimut = invierte_acimut(acimut);
}

void Lectura::orienta_contraacimut(double hz_ref, double acimut_ref) {
    // This shifts by at most one circle, so a result within (-400, 800) lands in [0, 400], and the
    // ends 0 and 400 stay as they are.
    double resultado = acimut_ref - (hz_ref - hz_inversa);
    if (resultado < 0) {
        resultado += 400;
    } else if (resultado > 400) {
        resultado -= 400;
    }
    contraacimut = resultado;
}

void Lectura::calcula_coordenadas(double x_estacion, double y_estacion) {
    // Azimuths run clockwise from the Y axis, so sin gives the X increment and cos gives the Y
    // increment; azimuth 100 puts the whole distance into X.
    incremento_x = std::sin(a_radianes(acimut)) * distancia_reducida;
    incremento_y = std::cos(a_radianes(acimut)) * distancia_reducida;
    x_visado = x_estacion + incremento_x;
    y_visado = y_estacion + incremento_y;
}

void Lectura::calcula_coordenadas_utm(double x_estacion, double y_estacion) {
    // This needs distancia_utm already computed for this reading.
    incremento_x = std::sin(a_radianes(acimut)) * distancia_utm;
    incremento_y = std::cos(a_radianes(acimut)) * distancia_utm;
    x_visado = x_estacion + incremento_x;
    y_visado = y_estacion + incremento_y;
}

void Lectura::asigna_coordenadas(double x_estacion, double y_estacion, double x_visado_dado,
                                 double y_visado_dado) {
    // The increments are taken from the given target, so x_visado and y_visado are rebuilt from
    // the station plus the increment.
    incremento_x = x_visado_dado - x_estacion;
    incremento_y = y_visado_dado - y_estacion;
    x_visado = x_estacion + incremento_x;
    y_visado = y_estacion + incremento_y;
}

void Lectura::asigna_coordenadas_utm(double x_estacion, double y_estacion, double x_visado_dado,
                                     double y_visado_dado) {
    asigna_coordenadas(x_estacion, y_estacion, x_visado_dado, y_visado_dado);
}

void Lectura::calcula_acimut_coordenadas(double x_estacion, double y_estacion) {
    const double dx = x_visado - x_estacion;
    const double dy = y_visado - y_estacion;
    // A target on its own station has no direction; it gets azimuth 0.
    if (dx == 0 && dy == 0) {
        acimut_coordenadas = 0;
    } else if (dx == 0) {
        acimut_coordenadas = dy > 0 ? 0 : 200;
    } else if (dy == 0) {
        acimut_coordenadas = dx > 0 ? 100 : 300;
    } else {
        // atan covers only (-100, 100) grads, and the quadrant is chosen by signs. With dx=-1 and
        // dy=1, theta is -50 and becomes 350. With dx=1 and dy=-1, theta is -50 and becomes 150.
        const double theta = std::atan(dx / dy) * 200 / std::numbers::pi;
        if (dy < 0) {
            acimut_coordenadas = theta + 200;
        } else if (dx > 0) {
            acimut_coordenadas = theta;
        } else {
            acimut_coordenadas = theta + 400;
        }
    }
}

void Lectura::calcula_contraacimut_coordenadas() {
    contraacimut_coordenadas = invierte_acimut(acimut_coordenadas);
}

void Lectura::calcula_distancia_coordenadas(double x_estacion, double y_estacion) {
    // This reads the target coordinates already stored in x_visado and y_visado.
    const double dx = x_visado - x_estacion;
    const double dy = y_visado - y_estacion;
    distancia_coordenadas = std::sqrt(dx * dx + dy * dy);
}
