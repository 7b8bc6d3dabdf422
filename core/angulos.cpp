// Angle helpers in grads: differences and azimuths brought into range, grads to radians.
#include "angulos.hpp"

#include <cmath>
#include <numbers>

double reduce_diferencia_angular(double diferencia) {
    if (diferencia > -200 && diferencia <= 200) {
        return diferencia;
    }
    // fmod is exact, and so is the single step of 400 that follows.
    double r = std::fmod(diferencia, 400.0);
    if (r > 200) {
        r -= 400;
    } else if (r <= -200) {
        r += 400;
    }
    return r;
}

double reduce_acimut(double acimut) {
    if (acimut >= 0 && acimut < 400) {
        return acimut;
    }
    double r = std::fmod(acimut, 400.0);
    if (r < 0) {
        r += 400;
        // A tiny negative remainder rounds up to a whole circle.
        if (r >= 400) {
            r = 0;
        }
    }
    return r;
}

double a_radianes(double grados) {
    return (std::numbers::pi * grados) / 200;
}
