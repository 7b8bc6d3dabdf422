// Helpers for tests that drive whole runs: scratch working directories, in-process runs with
// scripted console input, and runs of the programs as processes.
#pragma once

#include "ejecucion.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ayuda {

namespace fs = std::filesystem;

inline std::string lee_fichero(const fs::path &ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void escribe_fichero(const fs::path &ruta, const std::string &texto) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << texto;
}

// A fresh scratch directory under the build tree, named after the running test.
inline fs::path directorio_limpio(const std::string &sufijo = "") {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nombre = std::string(info->test_suite_name()) + "." + info->name() + sufijo;
    for (char &c : nombre)
        if (c == '/')
            c = '_';
    const fs::path dir = fs::path(DIR_TEMPORAL) / nombre;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A scratch directory holding a copy of the bundled example network.
inline fs::path copia_ejemplo(const std::string &sufijo = "") {
    const fs::path dir = directorio_limpio(sufijo);
    for (const char *f : {"CARACTERISTICAS_ESTACION.txt", "COORDENADAS_MODELO_SINTETICO.txt",
                          "Modelo_sintetico.txt"})
        fs::copy_file(fs::path(DIR_EJEMPLO) / f, dir / f);
    return dir;
}

struct Resultado {
    int codigo = 0;
    std::string salida;
    std::string error;
};

// One in-process run with the given console input and seed arguments; never waits at the end.
inline Resultado ejecuta_en_proceso(Configuracion configuracion, const fs::path &dir,
                                    const std::string &entrada,
                                    std::vector<std::string> argumentos = {}) {
    configuracion.espera_al_final = false;
    std::istringstream in(entrada);
    std::ostringstream out, err;
    std::vector<const char *> argv{"programa"};
    for (const std::string &a : argumentos)
        argv.push_back(a.c_str());
    Ejecucion ej(configuracion, in, out, dir);
    Resultado r;
    r.codigo = ejecuta(ej, static_cast<int>(argv.size()), argv.data(), err);
    r.salida = out.str();
    r.error = err.str();
    return r;
}

// The five result files a run appends to.
inline const std::vector<std::string> &ficheros_resultado() {
    static const std::vector<std::string> f = {"Matriz_R_a.txt", "Matriz_R_d.txt", "Sigma.txt",
                                               "Aceptada_denegada_angulos.txt",
                                               "TestChiCuadrado.txt"};
    return f;
}

inline std::map<std::string, std::string> lee_resultados(const fs::path &dir) {
    std::map<std::string, std::string> r;
    for (const std::string &f : ficheros_resultado())
        r[f] = fs::exists(dir / f) ? lee_fichero(dir / f) : std::string("<ausente>");
    return r;
}

// Runs a shell command line in dir; returns its exit status (or 128 + signal).
inline int sistema(const fs::path &dir, const std::string &orden) {
    const std::string completa = "cd '" + dir.string() + "' && " + orden;
    const int rc = std::system(completa.c_str());
    if (rc == -1)
        return -1;
    if (WIFEXITED(rc))
        return WEXITSTATUS(rc);
    return 128 + WTERMSIG(rc);
}

} // namespace ayuda
