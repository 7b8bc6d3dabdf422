// The matrix file format: a matrix as text, a matrix file, a run's own matrix files.
#include "fichero_matriz.hpp"

#include "ejecucion.hpp"
#include "error.hpp"
#include "formato.hpp"

#include <cmath>
#include <cstdio>

namespace {

// Appends rows [desde, hasta) of m; cero is the format's text for +0.0, the value of most
// elements of the large matrices (-0.0 prints apart).
void anade_filas(std::string &texto, const Matriz &m, int32_t desde, int32_t hasta,
                 const char *formato, const std::string &cero) {
    for (int32_t i = desde; i < hasta; ++i) {
        for (int32_t j = 0; j < m.columnas; ++j) {
            const double v = m[i][j];
            if (v == 0 && !std::signbit(v))
                texto += cero;
            else
                anade_formato(texto, formato, v);
        }
        texto += '\n';
    }
}

} // namespace

std::string texto_matriz(const Matriz &m, int32_t desde, int32_t hasta, const char *formato) {
    std::string texto;
    anade_filas(texto, m, desde, hasta, formato, formatea(formato, 0.0));
    return texto;
}

void escribe_matriz(const std::filesystem::path &directorio, const std::string &nombre,
                    const Matriz &m, const char *formato) {
    std::FILE *f = std::fopen((directorio / nombre).c_str(), "w");
    if (f == nullptr)
        throw no_se_puede_escribir(nombre);
    const std::string cero = formatea(formato, 0.0);
    bool correcto = true;
    // A block of rows at a time keeps large matrices out of one huge string.
    std::string bloque;
    for (int32_t i = 0; i < m.filas && correcto;) {
        bloque.clear();
        for (; i < m.filas && bloque.size() < (1u << 20); ++i)
            anade_filas(bloque, m, i, i + 1, formato, cero);
        correcto = std::fwrite(bloque.data(), 1, bloque.size(), f) == bloque.size();
    }
    if (std::fclose(f) != 0 || !correcto)
        throw no_se_puede_escribir(nombre);
}

void escribe_fichero_ejecucion(const Ejecucion &ej, const char *nombre, const Matriz &m,
                               const char *formato) {
    if (ej.configuracion.con_ficheros_por_ejecucion)
        escribe_matriz(ej.directorio, nombre, m, formato);
}
