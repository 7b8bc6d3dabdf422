// Record types of the survey computation core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reference ellipsoid as the driver derives it.
struct Elipsoide {
    double semieje_mayor = 0;         // a, m
    double aplanamiento = 0;          // f
    double semieje_menor = 0;         // b, m
    double excentricidad = 0;         // first eccentricity
    double segunda_excentricidad = 0; // second eccentricity
    double gran_normal = 0;           // prime-vertical radius at latitud_media, m
    double latitud_media = 0;         // decimal degrees

    bool operator==(const Elipsoide &) const = default;
};

// The ellipsoid of semi-major axis a and flattening f, with its prime-vertical radius at the
// mean of the two fixed points' latitudes (decimal degrees).
Elipsoide deriva_elipsoide(double semieje_mayor, double aplanamiento, double latitud1,
                           double latitud2);

// One traverse leg observed both ways, with everything derived from it.
// Angles in grads, lengths in m, angular precisions in cc, distance precisions in mm.
struct Lectura {
    std::string estacion;
    std::string punto_visado;
    double altura_aparato_directa = 0;
    double altura_aparato_inversa = 0;
    double altura_mira_directa = 0;
    double altura_mira_inversa = 0;
    double hz_directa = 0;
    double hz_inversa = 0;
    double V_directa = 0;
    double V_inversa = 0;
    double DG_directa = 0;
    double DG_inversa = 0;
    double acimut = 0;
    double contraacimut = 0;
    double acimut_coordenadas = 0;
    double contraacimut_coordenadas = 0;
    double distancia_reducida = 0;
    double distancia_elipsoide_directa = 0;
    double distancia_elipsoide_inversa = 0;
    double distancia_utm = 0;
    double distancia_coordenadas = 0;
    double x_visado = 0;
    double y_visado = 0;
    double cota_visado = 0;
    double cota_inicial = 0;
    double x_utm_estacion = 0;
    double y_utm_estacion = 0;
    double x_utm_visado = 0;
    double y_utm_visado = 0;
    double incremento_x = 0;
    double incremento_y = 0;
    double y_reducida_visado = 0;
    double x_reducida_visado = 0;
    double y_reducida_estacion = 0;
    double x_reducida_estacion = 0;
    double coeficiente_escala_visado = 0;
    double cuadrado_x_visado = 0;
    double coeficiente_escala_estacion = 0;
    double cuadrado_x_estacion = 0;
    double precision_distancia_directa = 0;
    double precision_angular_directa = 0;
    double precision_distancia_inversa = 0;
    double precision_angular_inversa = 0;
    double desnivel_directa = 0;
    double desnivel_inversa = 0;
    double desnivel_corregido_directa = 0;
    double desnivel_corregido_inversa = 0;
    double desnivel_medio = 0;
    double tangente_directa = 0;
    double tangente_inversa = 0;

    bool operator==(const Lectura &) const = default;

    // Geographic to UTM (utm.cpp).
    void calcula_utm_estacion(const Elipsoide &elipsoide, double latitud, double longitud);
    void calcula_utm_visado(const Elipsoide &elipsoide, double latitud, double longitud);

    // Distance reductions (distancias.cpp).
    void calcula_distancia_reducida();
    void reduce_distancia_directa(const Elipsoide &elipsoide);
    void reduce_distancia_inversa(const Elipsoide &elipsoide);
    void calcula_distancia_utm(double x_estacion, double y_estacion);

    // Azimuths and coordinates (acimutes.cpp).
    void transmite_acimut(double hz_atras, double acimut_anterior);
    void calcula_contraacimut();
    void orienta_contraacimut(double hz_ref, double acimut_ref);
    void calcula_coordenadas(double x_estacion, double y_estacion);
    void calcula_coordenadas_utm(double x_estacion, double y_estacion);
    void asigna_coordenadas(double x_estacion, double y_estacion, double x_visado_dado,
                            double y_visado_dado);
    void asigna_coordenadas_utm(double x_estacion, double y_estacion, double x_visado_dado,
                                double y_visado_dado);
    void calcula_acimut_coordenadas(double x_estacion, double y_estacion);
    void calcula_contraacimut_coordenadas();
    void calcula_distancia_coordenadas(double x_estacion, double y_estacion);

    // A-priori precisions and trigonometric levelling (precisiones.cpp).
    void calcula_precisiones(double aumentos, double sensibilidad, double apreciacion,
                             double sensibilidad_mira, double sensibilidad_estacion,
                             double error_distanciometro, double caracteristica_7);
    void calcula_desniveles();
    void asigna_cota_inicial(double h, double ondulacion);
    void calcula_desnivel_medio();
    void calcula_cota(double cota_estacion);
};

// One closed traverse ring.
struct Anillo {
    int32_t n_lecturas = 0;
    double cierre_acimutal = 0;
    double tolerancia_acimutal = 0;
    double cierre_x = 0;
    double cierre_y = 0;
    double tolerancia_x = 0;
    double tolerancia_y = 0;
    std::vector<Lectura> lecturas;

    bool operator==(const Anillo &) const = default;
};

// One row of the design matrix (one observation).
struct ident_filas {
    std::string estacion;
    std::string punto_visado;
    int32_t num_anillo = 0;
    int32_t num_lectura = 0;
    int32_t num_fila = 0;

    bool operator==(const ident_filas &) const = default;
};

// One column of the design matrix (one unknown): tipo is "X", "Y" or "e".
struct ident_columnas {
    std::string punto;
    int32_t num_columna = 0;
    std::string tipo;

    bool operator==(const ident_columnas &) const = default;
};
