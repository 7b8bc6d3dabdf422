// The run's records appended to the result files: the lock, the journal and its repair.
#include "anexo.hpp"

#include "error.hpp"
#include "formato.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

const char *const nombre_diario = "Anexo_en_curso.diario";
// The journal's first line: a file of its name that does not start with it is not a journal.
const std::string cabecera_diario = "Diario del anexo de parvane y tolvik, formato 2\n";
// A journal is a few hundred bytes; a larger file of its name is not read whole.
constexpr std::size_t diario_maximo = 65536;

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
        pthread_sigmask(SIG_BLOCK, &diferidas, &anteriores_);
    }
    SenalesDiferidas(const SenalesDiferidas &) = delete;
    SenalesDiferidas &operator=(const SenalesDiferidas &) = delete;
    ~SenalesDiferidas() { pthread_sigmask(SIG_SETMASK, &anteriores_, nullptr); }

  private:
    sigset_t anteriores_;
};

// What the working directory is called in messages.
std::string nombre_directorio(const std::filesystem::path &directorio) {
    return directorio.empty() ? "directorio de trabajo" : "directorio " + directorio.string();
}

// Which file a name holds: device, inode and birth time (0.000000000 where the file system
// keeps none), written as `stat -L -c '%d %i %.9W'` writes them, so that a file put in place
// of another (even on a reused inode) is told apart. Also its type and length.
struct Ficha {
    std::string identidad;
    bool regular = false;
    off_t tamano = 0;
};

bool ficha(int dir, const char *ruta, int opciones, Ficha &f) {
    struct statx sx {};
    if (::statx(dir, ruta, opciones, STATX_TYPE | STATX_SIZE | STATX_INO | STATX_BTIME, &sx) != 0)
        return false;
    const bool nacimiento = (sx.stx_mask & STATX_BTIME) != 0;
    f.identidad =
        formatea("%llu %llu %lld.%09u",
                 static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                 static_cast<unsigned long long>(sx.stx_ino),
                 static_cast<long long>(nacimiento ? sx.stx_btime.tv_sec : 0),
                 nacimiento ? sx.stx_btime.tv_nsec : 0u);
    f.regular = S_ISREG(sx.stx_mode);
    f.tamano = static_cast<off_t>(sx.stx_size);
    return true;
}

bool ficha_de(int fd, Ficha &f) {
    return ficha(fd, "", AT_EMPTY_PATH, f);
}

// Whether the name (links followed) holds the file of that identity; a name that cannot be
// looked up tells nothing.
enum class Contiene { si, no, no_se_sabe };

Contiene lo_contiene(int dir, const std::string &nombre, const std::string &identidad) {
    Ficha f;
    if (!ficha(dir, nombre.c_str(), 0, f))
        return errno == ENOENT || errno == ENOTDIR ? Contiene::no : Contiene::no_se_sabe;
    return f.identidad == identidad ? Contiene::si : Contiene::no;
}

// The end of the chain of symbolic links that starts at the name: the name itself when it is
// not a link. Relative targets are taken from the link's own directory.
std::string ruta_final(int dir, const std::string &nombre) {
    std::string ruta = nombre;
    char destino[PATH_MAX];
    for (int saltos = 0; saltos < 40; ++saltos) {
        const ssize_t n = ::readlinkat(dir, ruta.c_str(), destino, sizeof destino);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof destino)
            break;
        std::string siguiente(destino, static_cast<std::size_t>(n));
        const std::size_t barra = ruta.rfind('/');
        if (siguiente.front() != '/' && barra != std::string::npos)
            siguiente = ruta.substr(0, barra + 1) + siguiente;
        ruta = siguiente;
    }
    return ruta;
}

// Removes a file the run made while the name (through its links) still leads to it; one that
// cannot be removed is emptied, through fd when it is open. False when it stays with data.
bool retira_creado(int dir, const std::string &nombre, const std::string &identidad, int fd) {
    const Contiene en_su_nombre = lo_contiene(dir, nombre, identidad);
    if (en_su_nombre == Contiene::si && ::unlinkat(dir, ruta_final(dir, nombre).c_str(), 0) == 0)
        return true;
    Descriptor propio;
    if (fd < 0 && en_su_nombre == Contiene::si) {
        propio =
            Descriptor(::openat(dir, nombre.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        fd = propio.fd();
    }
    if (fd < 0)
        return en_su_nombre == Contiene::no; // closed and moved away: out of reach
    return ::ftruncate(fd, 0) == 0 && en_su_nombre != Contiene::no_se_sabe;
}

// Cuts a file back to its length while the name still holds it (never lengthening it). False
// when it could not be cut back.
bool recorta_por_nombre(int dir, const std::string &nombre, const std::string &identidad,
                        off_t tamano) {
    const Contiene en_su_nombre = lo_contiene(dir, nombre, identidad);
    if (en_su_nombre != Contiene::si)
        return en_su_nombre == Contiene::no; // another file, or none: not the one appended to
    const Descriptor f(::openat(dir, nombre.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    Ficha actual;
    return f.fd() >= 0 && ficha_de(f.fd(), actual) && actual.identidad == identidad &&
           (actual.tamano <= tamano || ::ftruncate(f.fd(), tamano) == 0);
}

// One result file in the journal: its length and identity before the append, or its identity
// once the run has made it.
struct Entrada {
    std::string fichero;
    std::string identidad;
    off_t tamano = 0;
    bool creado = false;
};

// The journal: its first line, a line "<length> <identity> <name>" per result file that
// existed, then "fin"; after it a line "creado <identity> <name>" per file the run made, each
// written once the file exists. A journal without "fin" was cut short before the first record
// was appended, and so was an empty one (the run was killed between making and writing it).
std::string linea_diario(const Entrada &e) {
    return (e.creado ? std::string("creado") : std::to_string(e.tamano)) + " " + e.identidad + " " +
           e.fichero + "\n";
}

enum class Diario { incompleto, valido, danado, ajeno };

bool son_cifras(const std::string &s, std::size_t maximo) {
    return !s.empty() && s.size() <= maximo &&
           s.find_first_not_of("0123456789") == std::string::npos;
}

// "<device> <inode> <seconds>.<nanoseconds>" as ficha writes it.
bool es_identidad(const std::string &d, const std::string &i, const std::string &n) {
    const std::size_t punto = n.find('.');
    return son_cifras(d, 20) && son_cifras(i, 20) && punto != std::string::npos &&
           son_cifras(n.substr(0, punto), 18) && son_cifras(n.substr(punto + 1), 9) &&
           n.size() - punto - 1 == 9;
}

Diario interpreta_diario(const std::string &texto, const std::vector<Registro> &registros,
                         std::vector<Entrada> &entradas) {
    if (texto.size() < cabecera_diario.size() &&
        cabecera_diario.compare(0, texto.size(), texto) == 0)
        return Diario::incompleto;
    if (texto.compare(0, cabecera_diario.size(), cabecera_diario) != 0)
        return Diario::ajeno;
    std::size_t inicio = cabecera_diario.size();
    bool fin = false;
    while (inicio < texto.size()) {
        const std::size_t salto = texto.find('\n', inicio);
        if (salto == std::string::npos)
            return fin ? Diario::danado : Diario::incompleto;
        const std::string linea = texto.substr(inicio, salto - inicio);
        inicio = salto + 1;
        if (!fin && linea == "fin") {
            fin = true;
            continue;
        }
        std::istringstream campos(linea);
        std::string primero, d, i, n, nombre, resto;
        campos >> primero >> d >> i >> n >> nombre;
        if (!campos || (campos >> resto) || !es_identidad(d, i, n))
            return Diario::danado;
        Entrada e{nombre, d + " " + i + " " + n};
        if (fin && primero == "creado") {
            e.creado = true;
        } else if (!fin && son_cifras(primero, 18)) {
            e.tamano = static_cast<off_t>(std::stoll(primero));
        } else {
            return Diario::danado;
        }
        const auto conocido = [&](const Registro &r) { return r.fichero == e.fichero; };
        const auto repetido = [&](const Entrada &o) { return o.fichero == e.fichero; };
        if (std::none_of(registros.begin(), registros.end(), conocido) ||
            std::any_of(entradas.begin(), entradas.end(), repetido))
            return Diario::danado;
        entradas.push_back(e);
    }
    return fin ? Diario::valido : Diario::incompleto;
}

// A directory removed while the run held it open.
bool borrado(int dir) {
    struct stat st {};
    return ::fstat(dir, &st) == 0 && st.st_nlink == 0;
}

// Why the directory refuses a change, for the messages that name it.
std::string causa(int dir, int error) {
    if (borrado(dir))
        return "se ha borrado";
    switch (error) {
    case EROFS:
        return "es de solo lectura";
    case EACCES:
        return "no tiene permiso de escritura";
    case EPERM:
        return "no permite borrar ficheros";
    case EIO:
        return "error de entrada/salida";
    default:
        return formatea("error del sistema %d", error);
    }
}

ErrorEjecucion no_se_puede_borrar_diario(int dir, const std::string &directorio, int error) {
    return ErrorEjecucion{std::string("Error: no se puede borrar el fichero ") + nombre_diario +
                          " del " + directorio + ": " + causa(dir, error)};
}

ErrorEjecucion no_se_puede_escribir_en(int dir, const std::string &directorio, int error) {
    return ErrorEjecucion{"Error: no se puede escribir en el " + directorio + ": " +
                          causa(dir, error)};
}

// A failure to make a file that comes from the directory rather than the file.
bool culpa_del_directorio(int dir, int error) {
    return error == EROFS || error == EACCES || error == EPERM || borrado(dir);
}

// What an interrupted append left: with a whole journal every file that the name still holds
// is cut back to it and every file the run made is removed; then the journal goes. A file of
// the journal's name that is not a journal is left as it is and stops the run.
void recupera_diario(int dir, const std::string &directorio,
                     const std::vector<Registro> &registros) {
    const Descriptor f(::openat(dir, nombre_diario, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (f.fd() < 0 && errno == ENOENT)
        return;
    std::string texto;
    char buf[4096];
    ssize_t n = -1;
    struct stat st {};
    if (f.fd() >= 0 && ::fstat(f.fd(), &st) == 0 && S_ISREG(st.st_mode)) {
        while (texto.size() <= diario_maximo &&
               ((n = ::read(f.fd(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                texto.append(buf, static_cast<std::size_t>(n));
    }
    std::vector<Entrada> entradas;
    const Diario estado = interpreta_diario(texto, registros, entradas);
    if (estado == Diario::ajeno)
        throw ErrorEjecucion{std::string("Error: el fichero ") + nombre_diario + " del " +
                             directorio + " no es un diario de anexo; se deja como esta"};
    if (n != 0 && texto.size() <= diario_maximo)
        throw ErrorEjecucion{std::string("Error: no se puede leer el fichero ") + nombre_diario};
    if (estado == Diario::danado || texto.size() > diario_maximo)
        throw ErrorEjecucion{std::string("Error: el fichero ") + nombre_diario + " esta danado"};
    if (estado == Diario::valido) {
        for (const Entrada &e : entradas) {
            const bool hecho = e.creado ? retira_creado(dir, e.fichero, e.identidad, -1)
                                        : recorta_por_nombre(dir, e.fichero, e.identidad, e.tamano);
            if (!hecho)
                throw no_se_puede_escribir(e.fichero);
        }
    }
    if (::unlinkat(dir, nombre_diario, 0) != 0)
        throw no_se_puede_borrar_diario(dir, directorio, errno);
}

// A result file of the append: its descriptor while open, its entry in the journal, and
// whether it was missing (or its name a link to a file not there yet) before the journal.
struct Anexo {
    Descriptor fd;
    Entrada entrada;
    bool ausente = false;
};

// Cuts one file of a failed append back: through its descriptor while it is open, so that a
// file renamed meanwhile is cut back too, else by name while the name still holds it. A file the
// run made is removed while its name holds it, else emptied. False when the file could not be
// cut back.
bool retrocede(int dir, Anexo &an) {
    Entrada &e = an.entrada;
    if (an.ausente && !e.creado)
        return true; // not made by this run
    if (e.identidad.empty()) {
        // Made, but its identity not read yet.
        Ficha f;
        if (an.fd.fd() < 0 || !ficha_de(an.fd.fd(), f))
            return an.fd.fd() >= 0 && ::ftruncate(an.fd.fd(), 0) == 0;
        e.identidad = f.identidad;
    }
    if (e.creado)
        return retira_creado(dir, e.fichero, e.identidad, an.fd.fd());
    if (an.fd.fd() < 0)
        return recorta_por_nombre(dir, e.fichero, e.identidad, e.tamano);
    Ficha f;
    return ficha_de(an.fd.fd(), f) &&
           (f.tamano <= e.tamano || ::ftruncate(an.fd.fd(), e.tamano) == 0);
}

// The journal of one append: written before the first byte, removed after the last. Until it
// is confirmed, its going cuts the run's files back and then removes it; a file that cannot be
// cut back keeps it whole for the next run. A journal that cannot be removed is emptied, which
// the next run reads as nothing pending.
class DiarioAnexo {
  public:
    DiarioAnexo(int dir, std::string directorio, std::vector<Anexo> &anexos)
        : dir_(dir), directorio_(std::move(directorio)), anexos_(anexos) {
        std::string texto = cabecera_diario;
        for (const Anexo &an : anexos_)
            if (!an.ausente)
                texto += linea_diario(an.entrada);
        fd_ = Descriptor(::openat(dir_, nombre_diario,
                                  O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd_.fd() < 0) {
            const int error = errno;
            if (culpa_del_directorio(dir_, error))
                throw no_se_puede_escribir_en(dir_, directorio_, error);
            throw no_se_puede_escribir(nombre_diario);
        }
        if (!escribe_todo(fd_.fd(), texto + "fin\n")) {
            // Nothing appended yet: no journal, or an empty one, is nothing pending.
            if (::unlinkat(dir_, nombre_diario, 0) != 0)
                ::ftruncate(fd_.fd(), 0);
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
        for (Anexo &an : anexos_)
            hecho = retrocede(dir_, an) && hecho;
        if (hecho && ::unlinkat(dir_, nombre_diario, 0) != 0)
            ::ftruncate(fd_.fd(), 0);
    }

    // Makes a result file that was not there, through a link to it when its name is one, and
    // records it once it exists.
    void crea(Anexo &an) {
        Entrada &e = an.entrada;
        const int modo = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        an.fd = Descriptor(::openat(dir_, e.fichero.c_str(), modo, 0666));
        int error = errno;
        // A name that exists now is a link to a file not there yet: the file is made at the
        // end of the chain of links.
        std::string ruta = e.fichero;
        if (an.fd.fd() < 0 && error == EEXIST &&
            (ruta = ruta_final(dir_, e.fichero)) != e.fichero) {
            an.fd = Descriptor(::openat(dir_, ruta.c_str(), modo, 0666));
            error = errno;
        }
        if (an.fd.fd() < 0) {
            if (ruta == e.fichero && culpa_del_directorio(dir_, error))
                throw no_se_puede_escribir_en(dir_, directorio_, error);
            throw no_se_puede_escribir(e.fichero);
        }
        e.creado = true;
        Ficha f;
        if (!ficha_de(an.fd.fd(), f))
            throw no_se_puede_escribir(e.fichero);
        e.identidad = f.identidad;
        if (!escribe_todo(fd_.fd(), linea_diario(e)))
            throw no_se_puede_escribir(nombre_diario);
    }

    void confirma() {
        if (::unlinkat(dir_, nombre_diario, 0) != 0)
            throw no_se_puede_borrar_diario(dir_, directorio_, errno);
        activo_ = false;
    }

  private:
    int dir_;
    std::string directorio_;
    std::vector<Anexo> &anexos_;
    Descriptor fd_;
    bool activo_ = false;
};

// Opens an existing result file for the append, never blocking (a FIFO, a device); it must be
// a regular file ending with a whole record: a line end, and for files of blocks the empty line
// that closes the last block. A missing file, or a link to one, is recorded absent, to be made
// after the journal.
Anexo abre_anexo(int dir, const std::string &directorio, const Registro &r) {
    const int modo = O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::openat(dir, r.fichero.c_str(), modo);
    const int error = errno;
    Anexo an;
    an.fd = Descriptor(fd);
    an.entrada.fichero = r.fichero;
    if (fd < 0 && error == ENOENT) {
        an.ausente = true;
        return an;
    }
    Ficha f;
    if (fd < 0) {
        if (error == EROFS)
            throw no_se_puede_escribir_en(dir, directorio, error);
        if (ficha(dir, r.fichero.c_str(), 0, f) && !f.regular)
            throw no_es_regular(r.fichero);
        throw no_se_puede_escribir(r.fichero);
    }
    if (!ficha_de(an.fd.fd(), f))
        throw no_se_puede_escribir(r.fichero);
    if (!f.regular)
        throw no_es_regular(r.fichero);
    an.entrada.identidad = f.identidad;
    an.entrada.tamano = f.tamano;
    if (f.tamano > 0) {
        const off_t n = std::min<off_t>(f.tamano, 2);
        char cola[2] = {0, 0};
        if (::pread(an.fd.fd(), cola, static_cast<std::size_t>(n), f.tamano - n) != n)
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
    const std::string nombre = nombre_directorio(directorio);
    const Descriptor dir(::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int rc = -1;
    if (dir.fd() >= 0)
        while ((rc = ::flock(dir.fd(), LOCK_EX)) != 0 && errno == EINTR) {
        }
    if (rc != 0)
        throw ErrorEjecucion{"Error: no se puede bloquear el " + nombre};

    recupera_diario(dir.fd(), nombre, registros);
    std::vector<Anexo> anexos;
    for (const Registro &r : registros)
        anexos.push_back(abre_anexo(dir.fd(), nombre, r));

    // From here on an interrupt waits for the end of the append.
    const SenalesDiferidas senales;
    DiarioAnexo diario(dir.fd(), nombre, anexos);
    for (Anexo &an : anexos)
        if (an.ausente)
            diario.crea(an);
    for (std::size_t i = 0; i < anexos.size(); ++i)
        if (!escribe_todo(anexos[i].fd.fd(), registros[i].texto))
            throw no_se_puede_escribir(registros[i].fichero);
    for (std::size_t i = 0; i < anexos.size(); ++i)
        if (!anexos[i].fd.cierra())
            throw no_se_puede_escribir(registros[i].fichero);
    diario.confirma();
}
