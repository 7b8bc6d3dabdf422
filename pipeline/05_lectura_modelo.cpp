// The observation file: legs read into rings, each ring started from what the earlier ones fixed.
#include "ejecucion.hpp"
#include "entrada.hpp"

void lectura_modelo(Ejecucion &ej) {
    ej.lecturas_anillo = 0;
    ej.a = Anillo{};
    const std::string fichero = "Modelo_sintetico.txt";
    const std::vector<LineaEntrada> lineas = lee_lineas(ej.directorio, fichero);
    ej.indice_linea = 0;

    for (const LineaEntrada &linea : lineas) {
        const Campos c = corta_campos(linea.texto);
        auto campo = [&](std::size_t k) { return numero_finito(c, k, fichero, linea.numero); };
        Lectura l;
        l.estacion = std::string(c[0]);
        l.punto_visado = std::string(c[1]);
        l.altura_aparato_directa = campo(2);
        l.altura_aparato_inversa = campo(3);
        l.altura_mira_directa = campo(4);
        l.altura_mira_inversa = campo(5);
        l.hz_directa = campo(6);
        l.hz_inversa = campo(7);
        l.V_directa = campo(8);
        l.V_inversa = campo(9);
        l.DG_directa = campo(10);
        l.DG_inversa = campo(11);

        // Noise for every mode but 0; only mode 1 also replaces the precisions (precisiones_test).
        // Deliberate: the result series computed so far depend on it.
        if (ej.modo_test != 0)
            ruido_test(ej, l);
        if (ej.lecturas_anillo == 0) {
            if (ej.red.anillos.empty())
                campo(12); // the starting azimuth, read below, must be finite too
            inicio_anillo(ej, l, c[12]);
        }

        ej.lecturas_anillo += 1;
        ej.a.lecturas.push_back(l);

        if (l.punto_visado == ej.a.lecturas[0].estacion) {
            ej.a.n_lecturas = ej.lecturas_anillo;
            cierre_anillo(ej, ej.a);
            ej.red.anillos.push_back(ej.a);
            ej.lecturas_anillo = 0;
        }
    }
}

void inicio_anillo(Ejecucion &ej, Lectura &l, std::string_view campo_acimut) {
    if (ej.red.anillos.empty()) {
        l.acimut = convierte_numero(campo_acimut);
        l.calcula_utm_estacion(ej.Elegido, ej.latitud1, ej.longitud1);
        l.calcula_utm_visado(ej.Elegido, ej.latitud2, ej.longitud2);
        return;
    }
    ej.a = Anillo{};
    // The last matching entry wins, for each of the two groups of values.
    for (const Anillo &anillo : ej.red.anillos) {
        for (const Lectura &L : anillo.lecturas) {
            if (l.punto_visado == L.estacion && l.estacion == L.punto_visado) {
                l.x_utm_estacion = L.x_visado;
                l.y_utm_estacion = L.y_visado;
                l.acimut = L.contraacimut;
            } else if (l.punto_visado == L.punto_visado) {
                l.x_utm_visado = L.x_visado;
                l.y_utm_visado = L.y_visado;
            }
        }
    }
}
