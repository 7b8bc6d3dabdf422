// The run's records appended to the result files: the lock, the journal and its repair.
#include "anexo.hpp"

#include "error.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

ErrorEjecucion no_es_regular(const std::string &nombre) {
    return ErrorEjecucion{"Error: el fichero " + nombre + " no es un fichero regular"};
}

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

// A file descriptor, closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor &&otro) noexcept : fd_(std::exchange(otro.fd_, -1)) {}
    Descriptor &operator=(Descriptor &&otro) noexcept {
        if (this != &otro) {
            cierra();
            fd_ = std::exchange(otro.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { cierra(); }

    int fd() const { return fd_; }

    // False when the close reports an error: the data written may be lost.
    bool cierra() {
        if (fd_ < 0)
            return true;
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0;
    }

  private:
    int fd_;
};

// SIGINT, SIGTERM and SIGHUP are held while the object lives and delivered when it goes.
class SenalesDiferidas {
  public:
    SenalesDiferidas() {
        sigset_t diferidas;
        sigemptyset(&diferidas);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&diferidas, s);
        sigprocmask(SIG_BLOCK, &diferidas, &anteriores_);
    }
    SenalesDiferidas(const SenalesDiferidas &) = delete;
    SenalesDiferidas &operator=(const SenalesDiferidas &) = delete;
    ~SenalesDiferidas() { sigprocmask(SIG_SETMASK, &anteriores_, nullptr); }

  private:
    sigset_t anteriores_;
};

// A result file's length before the append; a file that did not exist is removed on the way
// back.
struct Longitud {
    std::string fichero;
    off_t tamano = 0;
    bool ausente = false;
};

// The journal: a line per file, "<length> <name>" or "ausente <name>", then "fin". A journal
// without its last line was cut short before the first record was appended.
std::string texto_diario(const std::vector<Longitud> &longitudes) {
    std::string texto;
    for (const Longitud &l : longitudes)
        texto += (l.ausente ? std::string("ausente") : std::to_string(l.tamano)) + " " + l.fichero +
                 "\n";
    return texto + "fin\n";
}

enum class Diario { incompleto, valido, danado };

Diario interpreta_diario(const std::string &texto, const std::vector<Registro> &registros,
                         std::vector<Longitud> &longitudes) {
    const std::string fin = "fin\n";
    if (texto.size() < fin.size() || texto.compare(texto.size() - fin.size(), fin.size(), fin))
        return Diario::incompleto;
    std::istringstream lineas(texto.substr(0, texto.size() - fin.size()));
    std::string linea;
    while (std::getline(lineas, linea)) {
        const std::size_t espacio = linea.find(' ');
        if (espacio == std::string::npos || espacio == 0)
            return Diario::danado;
        Longitud l{linea.substr(espacio + 1)};
        const std::string tamano = linea.substr(0, espacio);
        if (tamano == "ausente") {
            l.ausente = true;
        } else {
            if (tamano.size() > 18 || tamano.find_first_not_of("0123456789") != std::string::npos)
                return Diario::danado;
            l.tamano = static_cast<off_t>(std::stoll(tamano));
        }
        const auto conocido = [&](const Registro &r) { return r.fichero == l.fichero; };
        const auto repetido = [&](const Longitud &o) { return o.fichero == l.fichero; };
        if (std::none_of(registros.begin(), registros.end(), conocido) ||
            std::any_of(longitudes.begin(), longitudes.end(), repetido))
            return Diario::danado;
        longitudes.push_back(l);
    }
    return Diario::valido;
}

// Cuts every file back to its recorded length and removes those recorded absent. A file
// missing now is left so; one that has become shorter is not lengthened. Returns the first
// file that could not be restored, or "".
std::string restaura(int dir, const std::vector<Longitud> &longitudes) {
    for (const Longitud &l : longitudes) {
        if (l.ausente) {
            if (::unlinkat(dir, l.fichero.c_str(), 0) != 0 && errno != ENOENT)
                return l.fichero;
            continue;
        }
        const Descriptor f(
            ::openat(dir, l.fichero.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (f.fd() < 0 && errno == ENOENT)
            continue;
        struct stat st {};
        if (f.fd() < 0 || ::fstat(f.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
            (st.st_size > l.tamano && ::ftruncate(f.fd(), l.tamano) != 0))
            return l.fichero;
    }
    return "";
}

const char *const nombre_diario = "Anexo_en_curso.diario";

// What an interrupted append left: with a whole journal every file is cut back to it, then the
// journal goes.
void recupera_diario(int dir, const std::vector<Registro> &registros) {
    const Descriptor f(::openat(dir, nombre_diario, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (f.fd() < 0 && errno == ENOENT)
        return;
    std::string texto;
    char buf[4096];
    ssize_t n = -1;
    struct stat st {};
    if (f.fd() >= 0 && ::fstat(f.fd(), &st) == 0 && S_ISREG(st.st_mode)) {
        while ((n = ::read(f.fd(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                texto.append(buf, static_cast<std::size_t>(n));
    }
    if (n != 0)
        throw ErrorEjecucion{std::string("Error: no se puede leer el fichero ") + nombre_diario};
    std::vector<Longitud> longitudes;
    switch (interpreta_diario(texto, registros, longitudes)) {
    case Diario::danado:
        throw ErrorEjecucion{std::string("Error: el fichero ") + nombre_diario + " esta danado"};
    case Diario::valido: {
        const std::string fallo = restaura(dir, longitudes);
        if (!fallo.empty())
            throw no_se_puede_escribir(fallo);
        break;
    }
    case Diario::incompleto:
        break;
    }
    if (::unlinkat(dir, nombre_diario, 0) != 0)
        throw ErrorEjecucion{std::string("Error: no se puede borrar el fichero ") + nombre_diario};
}

// The journal of one append: written before the first byte, removed after the last. Until it
// is confirmed, its going cuts every file back and then removes it; a file that cannot be cut
// back keeps it for the next run.
class DiarioAnexo {
  public:
    DiarioAnexo(int dir, std::vector<Longitud> longitudes)
        : dir_(dir), longitudes_(std::move(longitudes)) {
        Descriptor f(::openat(dir_, nombre_diario, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        const bool creado = f.fd() >= 0;
        if (!creado || !escribe_todo(f.fd(), texto_diario(longitudes_)) || !f.cierra()) {
            if (creado)
                ::unlinkat(dir_, nombre_diario, 0);
            throw no_se_puede_escribir(nombre_diario);
        }
        activo_ = true;
    }
    DiarioAnexo(const DiarioAnexo &) = delete;
    DiarioAnexo &operator=(const DiarioAnexo &) = delete;
    ~DiarioAnexo() {
        if (activo_ && restaura(dir_, longitudes_).empty())
            ::unlinkat(dir_, nombre_diario, 0);
    }

    void confirma() {
        if (::unlinkat(dir_, nombre_diario, 0) != 0)
            throw ErrorEjecucion{std::string("Error: no se puede borrar el fichero ") +
                                 nombre_diario};
        activo_ = false;
    }

  private:
    int dir_;
    std::vector<Longitud> longitudes_;
    bool activo_ = false;
};

struct Anexo {
    Descriptor fd;
    Longitud longitud;
};

// Opens an existing result file for the append, never blocking (a FIFO, a device); it must be
// a regular file ending with a whole record: a line end, and for files of blocks the empty line
// that closes the last block. A missing file is recorded absent, to be made after the journal.
Anexo abre_anexo(int dir, const Registro &r) {
    Anexo an{Descriptor(::openat(dir, r.fichero.c_str(),
                                 O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)),
             {r.fichero}};
    struct stat st {};
    if (an.fd.fd() < 0) {
        if (errno == ENOENT) {
            an.longitud.ausente = true;
            return an;
        }
        if (::fstatat(dir, r.fichero.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode))
            throw no_es_regular(r.fichero);
        throw no_se_puede_escribir(r.fichero);
    }
    if (::fstat(an.fd.fd(), &st) != 0)
        throw no_se_puede_escribir(r.fichero);
    if (!S_ISREG(st.st_mode))
        throw no_es_regular(r.fichero);
    an.longitud.tamano = st.st_size;
    if (st.st_size > 0) {
        const off_t n = std::min<off_t>(st.st_size, 2);
        char cola[2] = {0, 0};
        if (::pread(an.fd.fd(), cola, static_cast<std::size_t>(n), st.st_size - n) != n)
            throw ErrorEjecucion{"Error: no se puede leer el fichero " + r.fichero};
        const bool entero = cola[n - 1] == '\n' && (!r.en_bloques || n == 1 || cola[0] == '\n');
        if (!entero)
            throw ErrorEjecucion{"Error: el fichero " + r.fichero +
                                 " termina en un registro incompleto"};
    }
    return an;
}

} // namespace

void anexa_registros(const std::filesystem::path &directorio,
                     const std::vector<Registro> &registros) {
    // The lock is held on the working directory itself, which no one renames while a series
    // runs; it is released when the directory closes, after everything else.
    const std::filesystem::path ruta = directorio.empty() ? "." : directorio;
    const Descriptor dir(::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int rc = -1;
    if (dir.fd() >= 0)
        while ((rc = ::flock(dir.fd(), LOCK_EX)) != 0 && errno == EINTR) {
        }
    if (rc != 0)
        throw ErrorEjecucion{"Error: no se puede bloquear el directorio " +
                             (directorio.empty() ? std::string("de trabajo") : ruta.string())};

    recupera_diario(dir.fd(), registros);
    std::vector<Anexo> anexos;
    for (const Registro &r : registros)
        anexos.push_back(abre_anexo(dir.fd(), r));

    // From here on an interrupt waits for the end of the append.
    const SenalesDiferidas senales;
    std::vector<Longitud> longitudes;
    for (const Anexo &an : anexos)
        longitudes.push_back(an.longitud);
    DiarioAnexo diario(dir.fd(), std::move(longitudes));
    for (Anexo &an : anexos) {
        if (an.longitud.ausente) {
            an.fd = Descriptor(::openat(dir.fd(), an.longitud.fichero.c_str(),
                                        O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (an.fd.fd() < 0)
                throw no_se_puede_escribir(an.longitud.fichero);
        }
    }
    for (std::size_t i = 0; i < anexos.size(); ++i)
        if (!escribe_todo(anexos[i].fd.fd(), registros[i].texto))
            throw no_se_puede_escribir(registros[i].fichero);
    for (std::size_t i = 0; i < anexos.size(); ++i)
        if (!anexos[i].fd.cierra())
            throw no_se_puede_escribir(registros[i].fichero);
    diario.confirma();
}
