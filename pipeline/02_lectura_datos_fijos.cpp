// The two small input files: station characteristics, fixed points and their range check.
#include "ejecucion.hpp"
#include "entrada.hpp"
#include "error.hpp"

#include <charconv>
#include <string>

// Every line overwrites the same seven fields, so only the last line's values remain. Each field
// goes through numero_finito, which is given the file name and line number.
void lectura_caracteristicas(Ejecucion &ej) {
    const std::string fichero = "CARACTERISTICAS_ESTACION.txt";
    for (const LineaEntrada &linea : lee_lineas(ej.directorio, fichero)) {
        const Campos c = corta_campos(linea.texto);
        auto campo = [&](std::size_t k) { return numero_finito(c, k, fichero, linea.numero); };
        CaracteristicasEstacion &ce = ej.caracteristicas_estacion;
        ce.aumentos = campo(0);
        ce.sensibilidad = campo(1);
        ce.apreciacion = campo(2);
        ce.sensibilidad_mira = campo(3);
        ce.sensibilidad_estacion = campo(4);
        ce.error_distanciometro = campo(5);
        ce.caracteristica_7 = campo(6);
    }
}

namespace {

// A fixed point's angle in decimal degrees must lie within [-limite, limite].
void comprueba_rango(double grados, int32_t limite, const char *que, const std::string &fichero,
                     int32_t linea) {
    // The bounds are inclusive. A NaN fails both comparisons, so it is reported as out of range.
    if (grados >= -limite && grados <= limite)
        return;
    const std::string l = std::to_string(limite);
    char valor[32];
    // std::to_chars writes the shortest form that reads back as the same double, and a double's
    // shortest form fits in the 32-byte buffer.
    const auto fin = std::to_chars(valor, valor + sizeof valor, grados).ptr;
    throw ErrorEjecucion{"Error: " + std::string(que) + " de la linea " + std::to_string(linea) +
                         " del fichero " + fichero + " vale " + std::string(valor, fin) +
                         " grados, fuera de [-" + l + ", " + l + "]"};
}

} // namespace

void lectura_coordenadas(Ejecucion &ej) {
    // v starts zeroed, so an empty file leaves every value at 0 and ultima at 0.
    double v[15] = {};
    int32_t ultima = 0; // the line whose values are used
    const std::string fichero = "COORDENADAS_MODELO_SINTETICO.txt";
    for (const LineaEntrada &linea : lee_lineas(ej.directorio, fichero)) {
        const Campos c = corta_campos(linea.texto);
        // Each line replaces all 15 values, so the last line wins.
        for (std::size_t k = 0; k < 15; ++k)
            v[k] = numero_finito(c, k, fichero, linea.numero);
        ultima = linea.numero;
    }
    // Degrees, minutes and seconds are added as they stand, each with its own sign.
    ej.latitud1 = (v[0] + v[1] / 60.0) + v[2] / 3600.0;
    // For example, the fields -3, 30, 0 give -3 + 0.5 = -2.5 degrees, not -3.5.
    ej.longitud1 = (v[3] + v[4] / 60.0) + v[5] / 3600.0;
    ej.h1 = v[6];
    ej.latitud2 = (v[7] + v[8] / 60.0) + v[9] / 3600.0;
    ej.longitud2 = (v[10] + v[11] / 60.0) + v[12] / 3600.0;
    // v[13] is read and checked as finite but not used here.
    ej.ondulacion_geoide = v[14];
    // The checks run after every line has been read and name the last line, whose values they
    // judge. Latitude 1 is checked first.
    comprueba_rango(ej.latitud1, 90, "la latitud del punto 1", fichero, ultima);
    comprueba_rango(ej.longitud1, 180, "la longitud del punto 1", fichero, ultima);
    comprueba_rango(ej.latitud2, 90, "la latitud del punto 2", fichero, ultima);
    comprueba_rango(ej.longitud2, 180, "la longitud del punto 2", fichero, ultima);
}
