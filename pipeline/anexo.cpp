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

// A result file of the append: its descriptor while open, its length before the append, and
// which file it is (device and inode), once the run has opened or made it.
struct Anexo {
    Descriptor fd;
    Longitud longitud;
    bool conocido = false;
    dev_t dispositivo = 0;
    ino_t nodo = 0;

    bool identifica() {
        struct stat st {};
        if (::fstat(fd.fd(), &st) != 0)
            return false;
        conocido = true;
        dispositivo = st.st_dev;
        nodo = st.st_ino;
        return true;
    }
};

// Cuts one file of a failed append back: through its descriptor while it is open, so that a
// file renamed meanwhile is cut back too, else by name while the name still holds it. A file the
// run made is removed while its name holds it and emptied where it was moved. False when the
// file could not be cut back.
bool retrocede(int dir, const Anexo &an) {
    if (!an.conocido)
        return true; // neither opened nor made by this run
    const char *nombre = an.longitud.fichero.c_str();
    struct stat st {};
    const bool en_su_nombre =
        ::fstatat(dir, nombre, &st, 0) == 0 && st.st_dev == an.dispositivo && st.st_ino == an.nodo;
    if (an.longitud.ausente && en_su_nombre)
        return ::unlinkat(dir, nombre, 0) == 0 || errno == ENOENT;
    Descriptor propio;
    int fd = an.fd.fd();
    if (fd < 0 && en_su_nombre) {
        propio = Descriptor(::openat(dir, nombre, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        fd = propio.fd();
    }
    if (fd < 0)
        return !en_su_nombre; // closed and moved away: out of reach
    const off_t tamano = an.longitud.ausente ? 0 : an.longitud.tamano;
    return ::fstat(fd, &st) == 0 && (st.st_size <= tamano || ::ftruncate(fd, tamano) == 0);
}

// The journal of one append: written before the first byte, removed after the last. Until it
// is confirmed, its going cuts the run's files back and then removes it; a file that cannot be
// cut back keeps it for the next run.
class DiarioAnexo {
  public:
    DiarioAnexo(int dir, const std::vector<Anexo> &anexos) : dir_(dir), anexos_(anexos) {
        std::vector<Longitud> longitudes;
        for (const Anexo &an : anexos_)
            longitudes.push_back(an.longitud);
        Descriptor f(::openat(dir_, nombre_diario, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        const bool creado = f.fd() >= 0;
        if (!creado || !escribe_todo(f.fd(), texto_diario(longitudes)) || !f.cierra()) {
            if (creado)
                ::unlinkat(dir_, nombre_diario, 0);
            throw no_se_puede_escribir(nombre_diario);
        }
        activo_ = true;
    }
    DiarioAnexo(const DiarioAnexo &) = delete;
    DiarioAnexo &operator=(const DiarioAnexo &) = delete;
    ~DiarioAnexo() {
        if (!activo_)
            return;
        bool hecho = true;
        for (const Anexo &an : anexos_)
            hecho = retrocede(dir_, an) && hecho;
        if (hecho)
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
    const std::vector<Anexo> &anexos_;
    bool activo_ = false;
};

// Opens an existing result file for the append, never blocking (a FIFO, a device); it must be
// a regular file ending with a whole record: a line end, and for files of blocks the empty line
// that closes the last block. A missing file is recorded absent, to be made after the journal;
// a symbolic link to a file not there yet makes that file now, empty, so the link stays.
Anexo abre_anexo(int dir, const Registro &r) {
    const int modo = O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Anexo an{Descriptor(::openat(dir, r.fichero.c_str(), modo)), {r.fichero}};
    struct stat st {};
    if (an.fd.fd() < 0 && errno == ENOENT) {
        if (::fstatat(dir, r.fichero.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            an.longitud.ausente = true;
            return an;
        }
        an.fd = Descriptor(::openat(dir, r.fichero.c_str(), modo | O_CREAT, 0666));
    }
    if (an.fd.fd() < 0) {
        if (::fstatat(dir, r.fichero.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode))
            throw no_es_regular(r.fichero);
        throw no_se_puede_escribir(r.fichero);
    }
    if (::fstat(an.fd.fd(), &st) != 0 || !an.identifica())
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
    DiarioAnexo diario(dir.fd(), anexos);
    for (Anexo &an : anexos) {
        if (an.longitud.ausente) {
            an.fd = Descriptor(::openat(dir.fd(), an.longitud.fichero.c_str(),
                                        O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (an.fd.fd() < 0 || !an.identifica())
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
