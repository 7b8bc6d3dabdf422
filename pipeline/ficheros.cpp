#include "ficheros.hpp"

#include "error.hpp"
#include "formato.hpp"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ErrorEjecucion no_se_puede_escribir(const std::string &nombre) {
    return ErrorEjecucion{"Error: no se puede escribir el fichero " + nombre};
}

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

namespace {

bool escribe_todo(int fd, const std::string &texto) {
    std::size_t hecho = 0;
    while (hecho < texto.size()) {
        const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        hecho += static_cast<std::size_t>(n);
    }
    return true;
}

struct Anexo {
    std::filesystem::path ruta;
    int fd = -1;
    off_t tamano = 0;
};

} // namespace

void anexa_registros(const std::filesystem::path &directorio,
                     const std::vector<Registro> &registros) {
    sigset_t diferidas, anteriores;
    sigemptyset(&diferidas);
    sigaddset(&diferidas, SIGINT);
    sigaddset(&diferidas, SIGTERM);
    sigaddset(&diferidas, SIGHUP);
    sigprocmask(SIG_BLOCK, &diferidas, &anteriores);

    // A descriptor of the first file of its own holds the lock that serialises concurrent
    // runs; nothing is written through it, so it is released only after every file is closed
    // or cut back.
    std::string fallo;
    const std::filesystem::path ruta_cerrojo = directorio / registros.front().fichero;
    const int cerrojo =
        ::open(ruta_cerrojo.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (cerrojo < 0) {
        fallo = registros.front().fichero;
    } else {
        int rc;
        while ((rc = ::flock(cerrojo, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0)
            fallo = registros.front().fichero;
    }

    std::vector<Anexo> anexos;
    for (std::size_t i = 0; fallo.empty() && i < registros.size(); ++i) {
        Anexo an{directorio / registros[i].fichero};
        an.fd = ::open(an.ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        struct stat st {};
        if (an.fd < 0 || ::fstat(an.fd, &st) != 0) {
            if (an.fd >= 0)
                ::close(an.fd);
            fallo = registros[i].fichero;
            break;
        }
        an.tamano = st.st_size;
        anexos.push_back(an);
    }
    for (std::size_t i = 0; fallo.empty() && i < anexos.size(); ++i)
        if (!escribe_todo(anexos[i].fd, registros[i].texto))
            fallo = registros[i].fichero;
    for (std::size_t i = 0; i < anexos.size(); ++i)
        if (::close(anexos[i].fd) != 0 && fallo.empty())
            fallo = registros[i].fichero;
    if (!fallo.empty()) {
        for (const Anexo &an : anexos)
            if (::truncate(an.ruta.c_str(), an.tamano) != 0) {
                // A device such as /dev/full cannot be cut back; nothing was added to it.
            }
    }
    if (cerrojo >= 0)
        ::close(cerrojo);
    sigprocmask(SIG_SETMASK, &anteriores, nullptr);
    if (!fallo.empty())
        throw no_se_puede_escribir(fallo);
}
