// The run's records: residuals, sigma0, the decision and the statistic, appended to their files.
#include "anexo.hpp"
#include "ejecucion.hpp"
#include "error.hpp"
#include "fichero_matriz.hpp"
#include "formato.hpp"

#include <ostream>

void anota_resultados(Ejecucion &ej) {
    const auto m = static_cast<int32_t>(ej.red.filas.size());
    const auto num_dir = static_cast<int32_t>(ej.num_dir);
    // Nothing is appended unless the console has taken the whole report.
    ej.salida.flush();
    if (!ej.salida)
        throw ErrorEjecucion{"Error: no se puede escribir la salida estandar"};
    anexa_registros(
        ej.directorio,
        {{"Matriz_R_a.txt", texto_matriz(ej.matriz_r, 0, num_dir, " %9.3lf ") + "\n", true},
         {"Matriz_R_d.txt", texto_matriz(ej.matriz_r, num_dir, m, " %9.3lf ") + "\n", true},
         {"Sigma.txt", formatea("%9.7lf\n", ej.sigma0)},
         {"Aceptada_denegada_angulos.txt", formatea("  %d\n", ej.aceptada)},
         {"TestChiCuadrado.txt", formatea(" %9.3lf\n", ej.chi_cuadrado)}});
}
