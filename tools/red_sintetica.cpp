// The synthetic network from known coordinates (see red_sintetica.hpp).
#include "red_sintetica.hpp"

#include "registros.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace red_sintetica {

namespace {

const double pi = std::numbers::pi;

// Characteristics written to CARACTERISTICAS_ESTACION.txt: magnification 30, level sensitivity
// 20 cc, reading resolution 2 cc, pole and station level sensitivity 10', distance meter 5 mm,
// seventh characteristic 0.
const double caracteristicas[7] = {30, 20, 2, 10, 10, 5, 0};

// A fixed point in degrees, minutes and seconds, each part carrying the sign.
struct PuntoGeografico {
    int32_t lat_grados;
    int32_t lat_minutos;
    double lat_segundos;
    int32_t lon_grados;
    int32_t lon_minutos;
    double lon_segundos;
    double h; // ellipsoidal height, m
};

// Near Madrid, UTM zone 30; about 320 m apart.
const PuntoGeografico fijo_1 = {40, 24, 12.3456, -3, -42, -5.4321, 703.540};
const PuntoGeografico fijo_2 = {40, 24, 21.4567, -3, -41, -58.7654, 681.920};
const double ondulacion = 51.230;

// WGS84, as the final-test program uses it.
const double semieje_wgs84 = 6378137.0;
const double aplanamiento_wgs84 = 0.0033528106647474805;

// Fixed-seed linear congruential generator: the same network on every run.
struct Congruencial {
    uint32_t estado = 20240611u;

    double uniforme(double minimo, double maximo) {
        estado = estado * 1664525u + 1013904223u;
        return minimo + (maximo - minimo) * (static_cast<double>(estado >> 8) / 16777216.0);
    }
};

template <typename... T> std::string formatea(const char *formato, T... valores) {
    char texto[160];
    std::snprintf(texto, sizeof texto, formato, valores...);
    return texto;
}

// The value that a reader of the text printed with the given format will see.
double redondea(const char *formato, double valor) {
    return std::strtod(formatea(formato, valor).c_str(), nullptr);
}

double a_decimal(int32_t grados, int32_t minutos, double segundos) {
    return (grados + minutos / 60.0) + segundos / 3600.0;
}

// Grid azimuth in grads, [0, 400).
double acimut_cuadricula(const Punto &desde, const Punto &hasta) {
    const double a = std::atan2(hasta.x - desde.x, hasta.y - desde.y) * 200 / pi;
    return a < 0 ? a + 400 : a;
}

double distancia_cuadricula(const Punto &desde, const Punto &hasta) {
    const double dx = hasta.x - desde.x;
    const double dy = hasta.y - desde.y;
    return std::sqrt(dx * dx + dy * dy);
}

// A circle reading in [0, 400) that does not print as 400.
double lectura_circulo(double valor) {
    double r = std::fmod(valor, 400.0);
    if (r < 0) {
        r += 400;
    }
    return r >= 399.999995 ? 0.0 : r;
}

// Zenith angle whose levelling, with reduced distance D, gives back the height difference
// desnivel between the instrument axis and the target's top.
double cenital(double D, double desnivel) {
    const double tangente = desnivel - (D * D * 0.42) / 6378000;
    return std::atan2(D, tangente) * 200 / pi;
}

// Slope distance of one direction whose reduction to the ellipsoid is D.
double inclinada(Lectura &l, const Elipsoide &elipsoide, double D, bool directa) {
    double dg = D;
    for (int32_t i = 0; i < 40; ++i) {
        double reducida;
        if (directa) {
            l.DG_directa = dg;
            l.reduce_distancia_directa(elipsoide);
            reducida = l.distancia_elipsoide_directa;
        } else {
            l.DG_inversa = dg;
            l.reduce_distancia_inversa(elipsoide);
            reducida = l.distancia_elipsoide_inversa;
        }
        const double siguiente = dg * (D / reducida);
        if (std::fabs(siguiente - dg) < 1e-10) {
            return siguiente;
        }
        dg = siguiente;
    }
    return dg;
}

// Zenith angles and slope distances of one leg, iterated through the ring chain's own calls
// until the leg's UTM distance is the grid distance between its true points; false when the
// iteration does not get there.
bool invierte_lado(Lectura &l, const Elipsoide &elipsoide, const Punto &e, const Punto &v,
                   bool primero) {
    const double D = distancia_cuadricula(e, v);
    l.acimut = acimut_cuadricula(e, v);
    double escala = 0.9996;
    for (int32_t i = 0; i < 40; ++i) {
        const double reducida = D / escala;
        l.V_directa = redondea("%.5f", cenital(reducida, (v.cota + l.altura_mira_directa) -
                                                             (e.cota + l.altura_aparato_directa)));
        l.V_inversa = redondea("%.5f", cenital(reducida, (e.cota + l.altura_mira_inversa) -
                                                             (v.cota + l.altura_aparato_inversa)));
        l.DG_directa = inclinada(l, elipsoide, reducida, true);
        l.DG_inversa = inclinada(l, elipsoide, reducida, false);
        if (primero) {
            l.asigna_coordenadas(e.x, e.y, v.x, v.y);
        } else {
            l.calcula_distancia_reducida();
            l.calcula_coordenadas(e.x, e.y);
        }
        l.reduce_distancia_directa(elipsoide);
        l.reduce_distancia_inversa(elipsoide);
        l.calcula_distancia_utm(e.x, e.y);
        if (std::fabs(l.distancia_utm - D) < 1e-8) {
            return true;
        }
        escala =
            l.distancia_utm / ((l.distancia_elipsoide_directa + l.distancia_elipsoide_inversa) / 2);
    }
    return false;
}

std::vector<int32_t> tamanos_anillos(int32_t lados) {
    if (lados <= 10) {
        return {lados};
    }
    const int32_t n = (lados + 7) / 8;
    std::vector<int32_t> tamanos(static_cast<std::size_t>(n), lados / n);
    for (int32_t i = 0; i < lados % n; ++i) {
        tamanos[static_cast<std::size_t>(i)] += 1;
    }
    return tamanos;
}

// Points of a ring that starts on the known leg desde -> hasta: the new points go clockwise
// round a circle to the right of that leg, with sides of about lado metres, then jittered.
void cierra_anillo(Red &red, Congruencial &azar, int32_t desde, int32_t hasta, int32_t tamano) {
    const Punto a = red.puntos[static_cast<std::size_t>(desde)];
    const Punto b = red.puntos[static_cast<std::size_t>(hasta)];
    const double lado = azar.uniforme(260, 360);
    const double cuerda = distancia_cuadricula(a, b);
    double radio = lado / (2 * std::sin(pi / tamano));
    if (cuerda / (2 * radio) > 0.9) {
        radio = cuerda / 1.8;
    }
    const double ux = (b.x - a.x) / cuerda;
    const double uy = (b.y - a.y) / cuerda;
    const double apotema = std::sqrt(radio * radio - (cuerda / 2) * (cuerda / 2));
    // The right-hand normal of a -> b points to the centre.
    const double cx = (a.x + b.x) / 2 + uy * apotema;
    const double cy = (a.y + b.y) / 2 - ux * apotema;
    const double abertura = 2 * std::asin(cuerda / (2 * radio));
    const double paso = (2 * pi - abertura) / (tamano - 1);
    const double angulo_b = std::atan2(b.y - cy, b.x - cx);

    std::vector<Lado> lados = {{desde, hasta}};
    int32_t anterior = hasta;
    for (int32_t t = 1; t <= tamano - 2; ++t) {
        Punto p;
        p.nombre = "P" + std::to_string(red.puntos.size() + 1);
        const double angulo = angulo_b - t * paso;
        p.x = cx + radio * std::cos(angulo) + azar.uniforme(-0.1, 0.1) * lado;
        p.y = cy + radio * std::sin(angulo) + azar.uniforme(-0.1, 0.1) * lado;
        p.cota = redondea("%.3f", azar.uniforme(600, 700));
        p.orientacion = azar.uniforme(0, 400);
        red.puntos.push_back(p);
        const int32_t nuevo = static_cast<int32_t>(red.puntos.size()) - 1;
        lados.push_back({anterior, nuevo});
        anterior = nuevo;
    }
    lados.push_back({anterior, desde});
    red.anillos.push_back(lados);
}

// The middle leg of the last ring farthest east, to be observed the other way by the next ring.
Lado lado_comun(const Red &red) {
    const std::vector<Lado> &lados = red.anillos.back();
    Lado elegido = lados[1];
    double mejor = -1e300;
    for (std::size_t j = 1; j + 1 < lados.size(); ++j) {
        const Punto &e = red.puntos[static_cast<std::size_t>(lados[j].estacion)];
        const Punto &v = red.puntos[static_cast<std::size_t>(lados[j].visado)];
        if ((e.x + v.x) / 2 > mejor) {
            mejor = (e.x + v.x) / 2;
            elegido = lados[j];
        }
    }
    return elegido;
}

std::string texto_geografico(const PuntoGeografico &p) {
    return formatea("%d;%d;%.6f;", p.lat_grados, p.lat_minutos, p.lat_segundos) +
           formatea("%d;%d;%.6f;", p.lon_grados, p.lon_minutos, p.lon_segundos) +
           formatea("%.3f;", p.h);
}

} // namespace

RedSintetica construye(int32_t lados) {
    // The fixed points as the programs will read them back.
    const std::string linea_coordenadas =
        texto_geografico(fijo_1) + texto_geografico(fijo_2) + formatea("%.3f;", ondulacion) + "\n";
    const double latitud1 =
        a_decimal(fijo_1.lat_grados, fijo_1.lat_minutos, redondea("%.6f", fijo_1.lat_segundos));
    const double longitud1 =
        a_decimal(fijo_1.lon_grados, fijo_1.lon_minutos, redondea("%.6f", fijo_1.lon_segundos));
    const double latitud2 =
        a_decimal(fijo_2.lat_grados, fijo_2.lat_minutos, redondea("%.6f", fijo_2.lat_segundos));
    const double longitud2 =
        a_decimal(fijo_2.lon_grados, fijo_2.lon_minutos, redondea("%.6f", fijo_2.lon_segundos));
    const double h1 = redondea("%.3f", fijo_1.h);
    const double h2 = redondea("%.3f", fijo_2.h);
    const double n_geoide = redondea("%.3f", ondulacion);
    const Elipsoide elipsoide =
        deriva_elipsoide(semieje_wgs84, aplanamiento_wgs84, latitud1, latitud2);

    Lectura fijos;
    fijos.calcula_utm_estacion(elipsoide, latitud1, longitud1);
    fijos.calcula_utm_visado(elipsoide, latitud2, longitud2);

    Congruencial azar;
    Red red;
    // A fixed point; its circle orientation is the generator's next draw.
    const auto punto_fijo = [&](const char *nombre, double x, double y, double h) {
        Punto p;
        p.nombre = nombre;
        p.x = x;
        p.y = y;
        p.cota = h - n_geoide;
        p.orientacion = azar.uniforme(0, 400);
        return p;
    };
    const Punto p1 = punto_fijo("P1", fijos.x_utm_estacion, fijos.y_utm_estacion, h1);
    const Punto p2 = punto_fijo("P2", fijos.x_utm_visado, fijos.y_utm_visado, h2);
    red.puntos = {p1, p2};

    const std::vector<int32_t> tamanos = tamanos_anillos(lados);
    cierra_anillo(red, azar, 0, 1, tamanos[0]);
    for (std::size_t r = 1; r < tamanos.size(); ++r) {
        const Lado comun = lado_comun(red);
        cierra_anillo(red, azar, comun.visado, comun.estacion, tamanos[r]);
    }

    std::string modelo;
    bool primera_linea = true;
    for (const std::vector<Lado> &anillo : red.anillos) {
        for (std::size_t j = 0; j < anillo.size(); ++j) {
            const Punto &e = red.puntos[static_cast<std::size_t>(anillo[j].estacion)];
            const Punto &v = red.puntos[static_cast<std::size_t>(anillo[j].visado)];
            Lectura l;
            l.estacion = e.nombre;
            l.punto_visado = v.nombre;
            l.altura_aparato_directa = std::round(azar.uniforme(140, 166)) / 100.0;
            l.altura_aparato_inversa = std::round(azar.uniforme(140, 166)) / 100.0;
            l.altura_mira_directa = std::round(azar.uniforme(150, 201)) / 100.0;
            l.altura_mira_inversa = std::round(azar.uniforme(150, 201)) / 100.0;
            l.hz_directa = lectura_circulo(e.orientacion + acimut_cuadricula(e, v));
            l.hz_inversa = lectura_circulo(v.orientacion + acimut_cuadricula(v, e));
            if (!invierte_lado(l, elipsoide, e, v, j == 0)) {
                throw std::runtime_error("la distancia " + e.nombre + "-" + v.nombre +
                                         " no converge");
            }
            modelo += formatea("%s;%s;", l.estacion.c_str(), l.punto_visado.c_str()) +
                      formatea("%.2f;%.2f;", l.altura_aparato_directa, l.altura_aparato_inversa) +
                      formatea("%.2f;%.2f;", l.altura_mira_directa, l.altura_mira_inversa) +
                      formatea("%.5f;%.5f;", l.hz_directa, l.hz_inversa) +
                      formatea("%.5f;%.5f;", l.V_directa, l.V_inversa) +
                      formatea("%.4f;%.4f;", l.DG_directa, l.DG_inversa);
            if (primera_linea) {
                modelo += formatea("%.5f;", acimut_cuadricula(p1, p2));
                primera_linea = false;
            }
            modelo += "\n";
        }
    }

    std::string linea_caracteristicas;
    for (const double c : caracteristicas) {
        linea_caracteristicas += formatea("%g;", c);
    }
    linea_caracteristicas += "\n";

    return {red, linea_caracteristicas, linea_coordenadas, modelo};
}

} // namespace red_sintetica
