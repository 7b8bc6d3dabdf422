// The run's records: residuals, sigma0, the decision and the statistic, appended to their files.
#include "anexo.hpp"
#include "ejecucion.hpp"
#include "error.hpp"
#include "fichero_matriz.hpp"
#include "formato.hpp"

#include <ostream>

namespace {

// The five result files in the order of the append, their records still empty.
std::vector<Registro> ficheros_resultado() {
    return {{"Matriz_R_a.txt", "", true},
            {"Matriz_R_d.txt", "", true},
            {"Sigma.txt", ""},
            {"Aceptada_denegada_angulos.txt", ""},
            {"TestChiCuadrado.txt", ""}};
}

} // namespace

void comprueba_anexo_pendiente(Ejecucion &ej) {
    comprueba_diario_pendiente(ej.directorio, ficheros_resultado());
}

void anota_resultados(Ejecucion &ej) {
    const auto m = static_cast<int32_t>(ej.red.filas.size());
    const auto num_dir = static_cast<int32_t>(ej.num_dir);
    // Nothing is appended unless the console has taken the whole report.
    ej.salida.flush();
    if (!ej.salida)
        throw ErrorEjecucion{"Error: no se puede escribir la salida estandar"};
    std::vector<Registro> registros = ficheros_resultado();
    registros[0].texto = texto_matriz(ej.matriz_r, 0, num_dir, " %9.3lf ") + "\n";
    registros[1].texto = texto_matriz(ej.matriz_r, num_dir, m, " %9.3lf ") + "\n";
    registros[2].texto = formatea("%9.7lf\n", ej.sigma0);
    registros[3].texto = formatea("  %d\n", ej.aceptada);
    registros[4].texto = formatea(" %9.3lf\n", ej.chi_cuadrado);
    anexa_registros(ej.directorio, registros);
}
