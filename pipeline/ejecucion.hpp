// The run state of one adjustment and the phases that both programs share.
#pragma once

#include "estadistica.hpp"
#include "generador.hpp"
#include "matriz.hpp"
#include "red.hpp"
#include "registros.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

// What tells the two programs apart.
struct Configuracion {
    bool con_menus = true; // else test mode and WGS84, nothing read from the console
    bool con_ficheros_por_ejecucion = true; // the matrix, coordinate and ellipse files
    bool espera_al_final = true;            // wait idle for the user to end the process
    // Only what the five appended records need: no inverse kept, no variances, no final
    // coordinates or ellipses (nothing of them is printed or appended).
    bool solo_registros = false;
};

Configuracion configuracion_parvane();
Configuracion configuracion_tolvik();

struct CaracteristicasEstacion {
    double aumentos = 0;
    double sensibilidad = 0;
    double apreciacion = 0;
    double sensibilidad_mira = 0;
    double sensibilidad_estacion = 0;
    double error_distanciometro = 0;
    double caracteristica_7 = 0;
};

struct Ejecucion {
    Configuracion configuracion;
    std::istream &entrada;
    std::ostream &salida;
    std::filesystem::path directorio;

    // Start-up and fixed data.
    uint8_t modo_test = 1;
    int32_t semilla = 2;
    Generador generador;
    CaracteristicasEstacion caracteristicas_estacion;
    double latitud1 = 0, longitud1 = 0, latitud2 = 0, longitud2 = 0;
    double h1 = 0, ondulacion_geoide = 0;
    int32_t sol = 0;
    Elipsoide Elegido;
    int64_t t0 = 0; // clock start, ms

    // Observation stage.
    std::vector<double> sigma_angular;   // cc, one per perturbed line
    std::vector<double> sigma_distancia; // mm, one per perturbed line
    int32_t lecturas_anillo = 0;
    int32_t indice_linea = 0;
    Anillo a;

    // The least-squares system: anillos, puntos, filas, columnas, A, P, U.
    Red red;
    double num_dir = 0;

    // Least squares. With solo_registros AT, AUX, Ninv and VAR_COVAR stay empty (AT and AUX
    // are formed when the operands are not finite).
    Matriz matriz_at, matriz_aux, matriz_ninv, matriz_aux2, matriz_x, matriz_aux3, matriz_r,
        matriz_rt, matriz_aux4, matriz_auxiliar, matriz_var_covar;
    double sigma0 = 0;

    // Final coordinates and error ellipses.
    Matriz matriz_coord_aprox, matriz_coord_finales, matriz_errores, matriz_ejes_a, matriz_ejes_b,
        matriz_angulo_elipse;

    // Chi-square test.
    ClasesResiduos clases;
    double chi_cuadrado = 0;
    int32_t gll = 0;
    int32_t aceptada = 0;

    Ejecucion(Configuracion c, std::istream &e, std::ostream &s, std::filesystem::path d)
        : configuracion(c), entrada(e), salida(s), directorio(std::move(d)) {}
};

// Phases, in the order a run takes them. Each throws ErrorEjecucion on a fatal condition.
void comprueba_anexo_pendiente(Ejecucion &ej); // stops before any work a run that could not append
void arranque(Ejecucion &ej, int argc, const char *const argv[]);
void lectura_caracteristicas(Ejecucion &ej);
void lectura_coordenadas(Ejecucion &ej);
void eleccion_elipsoide(Ejecucion &ej);
void inicio_reloj(Ejecucion &ej);
int64_t reloj_ms(); // wall-clock milliseconds of a steady clock
void lectura_modelo(Ejecucion &ej);
void ruido_test(Ejecucion &ej, Lectura &l);
void inicio_anillo(Ejecucion &ej, Lectura &l, std::string_view campo_acimut);
void cierre_anillo(Ejecucion &ej, Anillo &anillo);
void precisiones_test(Ejecucion &ej);
void informe_anillos(Ejecucion &ej);
void quita_cierres(Ejecucion &ej);
void identificacion_incognitas(Ejecucion &ej);
void montaje_matrices(Ejecucion &ej);
void minimos_cuadrados(Ejecucion &ej);
void coordenadas_finales(Ejecucion &ej);
void elipses_error(Ejecucion &ej);
void tiempo_transcurrido(Ejecucion &ej);
void test_chi_cuadrado(Ejecucion &ej);
void anota_resultados(Ejecucion &ej);

// The decision at the 5 % level for 3 degrees of freedom: 1 accepts (equality included), 0 rejects.
int32_t acepta_chi_cuadrado(double chi_cuadrado);

// False for the names without unknowns: the base point, the second fixed point and the empty
// name.
bool tiene_incognitas(const Red &red, const std::string &nombre);

// The derived ellipsoid values for a semi-major axis and flattening.
void deriva_elipsoide(Ejecucion &ej, double semieje_mayor, double aplanamiento);

// A whole run: every phase in order. Errors go to `error` and give 1. With
// espera_al_final the function never returns after a complete run.
int ejecuta(Ejecucion &ej, int argc, const char *const argv[], std::ostream &error);

// Entry function of both programs over the process's console and working directory.
int principal(Configuracion configuracion, int argc, const char *const argv[]);
