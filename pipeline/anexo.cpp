// The run's records appended to the result files: the lock, the journal and its repair.
#include "anexo.hpp"

#include "error.hpp"
#include "formato.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const char *const nombre_diario = "Anexo_en_curso.diario";
// A journal's first line names its format; formato 1 had none.
const std::string cabecera_diario = "Diario del anexo de parvane y tolvik, formato 3\n";
const std::string cabecera_formato_2 = "Diario del anexo de parvane y tolvik, formato 2\n";
// At most this much of a file's end before the append goes to the journal.
constexpr off_t cola_maxima = 512;
// The largest record: the memory refusal admits at most 2^28 / 18 rows (a row of A and 18
// doubles more each), a line " %9.3lf \n" of a double takes at most 317 bytes, and a block
// ends with an empty line.
constexpr off_t registro_maximo = ((off_t{1} << 28) / 18) * 317 + 1;
// The journal's lines (all of formats 1 and 2) are read up to this bound; a format 3 journal's
// tails and records are compared where they lie.
constexpr std::size_t lineas_maximas = 8192;

ErrorEjecucion no_es_regular(const std::string &nombre) {
    return ErrorEjecucion{"Error: el fichero " + nombre + " no es un fichero regular"};
}

ErrorEjecucion no_se_puede_leer(const std::string &nombre) {
    return ErrorEjecucion{"Error: no se puede leer el fichero " + nombre};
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

// Reads n bytes at desde; false on an error or an early end.
bool lee_en(int fd, off_t desde, char *destino, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, destino, n, desde);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        destino += r;
        desde += r;
        n -= static_cast<std::size_t>(r);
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

// The working directory, open and locked (flock) while the object lives.
Descriptor abre_directorio(const std::filesystem::path &directorio) {
    const std::filesystem::path ruta = directorio.empty() ? "." : directorio;
    return Descriptor(::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Which file a descriptor or a name holds at this moment, its type and length. Only compared
// within one run: what a journal records of a file is what it holds.
struct Ficha {
    dev_t dispositivo = 0;
    ino_t nodo = 0;
    bool regular = false;
    off_t tamano = 0;
};

Ficha ficha_de_stat(const struct stat &st) {
    return {st.st_dev, st.st_ino, S_ISREG(st.st_mode), st.st_size};
}

bool ficha(int dir, const char *ruta, Ficha &f) {
    struct stat st {};
    if (::fstatat(dir, ruta, &st, 0) != 0)
        return false;
    f = ficha_de_stat(st);
    return true;
}

bool ficha_de(int fd, Ficha &f) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    f = ficha_de_stat(st);
    return true;
}

bool mismo_fichero(const Ficha &a, const Ficha &b) {
    return a.dispositivo == b.dispositivo && a.nodo == b.nodo;
}

// Whether the name (links followed) holds the file; a name that cannot be looked up tells
// nothing.
enum class Contiene { si, no, no_se_sabe };

Contiene lo_contiene(int dir, const std::string &nombre, const Ficha &fichero) {
    Ficha f;
    if (!ficha(dir, nombre.c_str(), f))
        return errno == ENOENT || errno == ENOTDIR ? Contiene::no : Contiene::no_se_sabe;
    return mismo_fichero(f, fichero) ? Contiene::si : Contiene::no;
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

// Removes a file made by a run while the name (through its links) still leads to it; one that
// cannot be removed is emptied, through fd when it is open. False when it stays with data.
bool retira_creado(int dir, const std::string &nombre, const Ficha &fichero, int fd) {
    const Contiene en_su_nombre = lo_contiene(dir, nombre, fichero);
    if (en_su_nombre == Contiene::si && ::unlinkat(dir, ruta_final(dir, nombre).c_str(), 0) == 0)
        return true;
    Descriptor propio;
    if (fd < 0 && en_su_nombre == Contiene::si) {
        propio =
            Descriptor(::openat(dir, nombre.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        fd = propio.fd();
        Ficha f;
        if (fd >= 0 && !(ficha_de(fd, f) && mismo_fichero(f, fichero)))
            return false;
    }
    if (fd < 0)
        return en_su_nombre == Contiene::no; // closed and moved away: out of reach
    return ::ftruncate(fd, 0) == 0 && en_su_nombre != Contiene::no_se_sabe;
}

// Cuts a file back to its length while the name still holds it (never lengthening it). False
// when it could not be cut back.
bool recorta_por_nombre(int dir, const std::string &nombre, const Ficha &fichero, off_t tamano) {
    const Contiene en_su_nombre = lo_contiene(dir, nombre, fichero);
    if (en_su_nombre != Contiene::si)
        return en_su_nombre == Contiene::no; // another file, or none: not the one appended to
    const Descriptor f(::openat(dir, nombre.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    Ficha actual;
    return f.fd() >= 0 && ficha_de(f.fd(), actual) && mismo_fichero(actual, fichero) &&
           (actual.tamano <= tamano || ::ftruncate(f.fd(), tamano) == 0);
}

// A directory removed while the run held it open.
bool borrado(int dir) {
    struct stat st {};
    return ::fstat(dir, &st) == 0 && st.st_nlink == 0;
}

// Why the directory refuses a change, for the messages that name it. EPERM on a removal is a
// directory where nothing can be removed (append-only); on a creation, one that takes no change.
std::string causa(int dir, int error, bool al_borrar) {
    if (borrado(dir))
        return "se ha borrado";
    switch (error) {
    case EROFS:
        return "es de solo lectura";
    case EACCES:
        return "no tiene permiso de escritura";
    case EPERM:
        return al_borrar ? "no permite borrar ficheros" : "no permite cambios";
    case EIO:
        return "error de entrada/salida";
    default:
        return formatea("error del sistema %d", error);
    }
}

ErrorEjecucion no_se_puede_borrar_diario(int dir, const std::string &directorio, int error) {
    return ErrorEjecucion{std::string("Error: no se puede borrar el fichero ") + nombre_diario +
                          " del " + directorio + ": " + causa(dir, error, true)};
}

ErrorEjecucion no_se_puede_escribir_en(int dir, const std::string &directorio, int error) {
    return ErrorEjecucion{"Error: no se puede escribir en el " + directorio + ": " +
                          causa(dir, error, false)};
}

// A failure to make a file that comes from the directory rather than the file.
bool culpa_del_directorio(int dir, int error) {
    return error == EROFS || error == EACCES || error == EPERM || borrado(dir);
}

// ---- Records counted -------------------------------------------------------------------------

// The whole records among a file's first bytes, and whether a part of one follows them. A
// record ends with a line end; in a file of blocks, with the empty line that closes the block.
struct Cuenta {
    int64_t registros = 0;
    bool incompleto = false;
};

// The records of a file's first corte bytes and of its first longitud (corte <= longitud), in
// one reading.
std::pair<Cuenta, Cuenta> cuenta_registros(int fd, off_t corte, off_t longitud, bool en_bloques,
                                           const std::string &nombre) {
    Cuenta c, hasta_el_corte;
    char buf[65536];
    char anterior = '\n'; // a block may start with its empty line
    bool cerrado = true;  // the last byte ended a record
    off_t desde = 0;
    while (desde < longitud) {
        const auto n = static_cast<std::size_t>(std::min<off_t>(longitud - desde, sizeof buf));
        if (!lee_en(fd, desde, buf, n))
            throw no_se_puede_leer(nombre);
        for (std::size_t k = 0; k < n; ++k) {
            if (desde + static_cast<off_t>(k) == corte)
                hasta_el_corte = {c.registros, !cerrado};
            cerrado = buf[k] == '\n' && (!en_bloques || anterior == '\n');
            c.registros += cerrado ? 1 : 0;
            anterior = buf[k];
        }
        desde += static_cast<off_t>(n);
    }
    c.incompleto = !cerrado;
    if (corte == longitud)
        hasta_el_corte = c;
    return {hasta_el_corte, c};
}

// Whether a text ends with a whole record (an empty text does).
bool termina_entero(const std::string &cola, bool en_bloques) {
    const std::size_t n = cola.size();
    return n == 0 || (cola[n - 1] == '\n' && (!en_bloques || n == 1 || cola[n - 2] == '\n'));
}

// ---- The journal -----------------------------------------------------------------------------
//
// Formato 3, written whole before the first byte is appended and removed after the last:
//   its first line;
//   a line "<length> <tail> <record> existente|creado <name>" per result file, in the order of
//   the append: its length before the append, how many bytes of its end before that length the
//   journal keeps, the length of the run's record, and whether the run makes it;
//   those tails and records, verbatim, file after file;
//   "fin".
// After a kill each file holds what it held before the append and at most a prefix of the run's
// record: that is how it is known, wherever it now lives. A journal cut short (shorter than its
// lines say) was written before anything was appended.
//
// The earlier formats only recorded lengths: formato 1 "<length> <name>" or "ausente <name>" per
// file, then "fin"; formato 2 its first line, "<length> <device> <inode> <birth> <name>" per file
// there, "fin", then "creado <device> <inode> <birth> <name>" per file the run made.

struct Entrada {
    std::string fichero;
    bool en_bloques = false;
    off_t tamano = 0;    // before the append
    bool creado = false; // made by the run
    bool anotado = true; // formato 2 names no file absent and not yet made
    off_t cola = 0;      // formato 3: bytes before tamano kept in the journal
    off_t registro = 0;  // formato 3: the record's length
    off_t posicion = 0;  // formato 3: where the tail lies in the journal
};

enum class Estado { incompleto, valido, danado, ajeno };

struct Diario {
    Estado estado = Estado::ajeno;
    int formato = 3;
    std::vector<Entrada> entradas;
};

bool son_cifras(const std::string &s, std::size_t maximo) {
    return !s.empty() && s.size() <= maximo &&
           s.find_first_not_of("0123456789") == std::string::npos;
}

off_t numero(const std::string &s) {
    return static_cast<off_t>(std::stoll(s));
}

std::vector<std::string> campos(const std::string &linea) {
    std::vector<std::string> r;
    std::size_t inicio = 0;
    while (true) {
        const std::size_t espacio = linea.find(' ', inicio);
        r.push_back(linea.substr(inicio, espacio - inicio));
        if (espacio == std::string::npos)
            return r;
        inicio = espacio + 1;
    }
}

const Registro *registro_de(const std::vector<Registro> &registros, const std::string &nombre) {
    for (const Registro &r : registros)
        if (r.fichero == nombre)
            return &r;
    return nullptr;
}

// Adds the entry of a known file not yet named; false otherwise.
bool anade(Diario &d, const std::vector<Registro> &registros, Entrada e) {
    const Registro *r = registro_de(registros, e.fichero);
    const auto repetido = [&](const Entrada &o) { return o.fichero == e.fichero; };
    if (r == nullptr || std::any_of(d.entradas.begin(), d.entradas.end(), repetido))
        return false;
    e.en_bloques = r->en_bloques;
    d.entradas.push_back(e);
    return true;
}

// The journal's lines: those ended by a line end, and what follows the last one.
std::vector<std::string> lineas_de(const std::string &texto, std::size_t desde,
                                   std::string &resto) {
    std::vector<std::string> r;
    while (true) {
        const std::size_t salto = texto.find('\n', desde);
        if (salto == std::string::npos) {
            resto = texto.substr(desde);
            return r;
        }
        r.push_back(texto.substr(desde, salto - desde));
        desde = salto + 1;
    }
}

bool es_identidad(const std::string &d, const std::string &i, const std::string &n) {
    const std::size_t punto = n.find('.');
    return son_cifras(d, 20) && son_cifras(i, 20) && punto != std::string::npos &&
           son_cifras(n.substr(0, punto), 18) && son_cifras(n.substr(punto + 1), 9) &&
           n.size() - punto - 1 == 9;
}

Diario interpreta_formato_3(const std::string &texto, off_t tamano,
                            const std::vector<Registro> &registros) {
    Diario d;
    std::size_t desde = cabecera_diario.size();
    for (std::size_t k = 0; k < registros.size(); ++k) {
        const std::size_t salto = texto.find('\n', desde);
        if (salto == std::string::npos) {
            d.estado = texto.size() < lineas_maximas && static_cast<off_t>(texto.size()) == tamano
                           ? Estado::incompleto
                           : Estado::danado;
            return d;
        }
        const std::vector<std::string> c = campos(texto.substr(desde, salto - desde));
        desde = salto + 1;
        if (c.size() != 5 || !son_cifras(c[0], 18) || !son_cifras(c[1], 18) ||
            !son_cifras(c[2], 18) || (c[3] != "existente" && c[3] != "creado") ||
            c[4] != registros[k].fichero) {
            d.estado = Estado::danado;
            return d;
        }
        Entrada e{c[4]};
        e.tamano = numero(c[0]);
        e.cola = numero(c[1]);
        e.registro = numero(c[2]);
        e.creado = c[3] == "creado";
        if (e.cola > e.tamano || e.cola > cola_maxima || e.registro > registro_maximo ||
            (e.creado && e.tamano != 0) || !anade(d, registros, e)) {
            d.estado = Estado::danado;
            return d;
        }
    }
    off_t posicion = static_cast<off_t>(desde);
    for (Entrada &e : d.entradas) {
        e.posicion = posicion;
        posicion += e.cola + e.registro;
    }
    const off_t entero = posicion + 4; // "fin\n"
    d.estado = tamano < entero    ? Estado::incompleto
               : tamano == entero ? Estado::valido
                                  : Estado::danado;
    return d;
}

Diario interpreta_formato_2(const std::string &texto, off_t tamano,
                            const std::vector<Registro> &registros) {
    Diario d;
    d.formato = 2;
    if (static_cast<off_t>(texto.size()) != tamano) {
        d.estado = Estado::danado; // it was a few hundred bytes
        return d;
    }
    std::string resto;
    const std::vector<std::string> lineas = lineas_de(texto, cabecera_formato_2.size(), resto);
    bool fin = false;
    for (const std::string &linea : lineas) {
        if (!fin && linea == "fin") {
            fin = true;
            continue;
        }
        const std::vector<std::string> c = campos(linea);
        Entrada e{c.back()};
        const bool bien = c.size() == 5 && es_identidad(c[1], c[2], c[3]) &&
                          ((fin && c[0] == "creado") || (!fin && son_cifras(c[0], 18)));
        if (bien) {
            e.creado = c[0] == "creado";
            e.tamano = e.creado ? 0 : numero(c[0]);
        }
        if (!bien || !anade(d, registros, e)) {
            d.estado = Estado::danado;
            return d;
        }
    }
    if (!resto.empty())
        d.estado = fin ? Estado::danado : Estado::incompleto;
    else
        d.estado = fin ? Estado::valido : Estado::incompleto;
    // A file absent before the run and never recorded made was not appended to.
    for (const Registro &r : registros)
        if (std::none_of(d.entradas.begin(), d.entradas.end(),
                         [&](const Entrada &e) { return e.fichero == r.fichero; })) {
            Entrada e{r.fichero, r.en_bloques};
            e.anotado = false;
            d.entradas.push_back(e);
        }
    return d;
}

// Formato 1 has no first line of its own: it is known by its lines. At least one whole line,
// each a known file's, the last perhaps cut short.
Diario interpreta_formato_1(const std::string &texto, const std::vector<Registro> &registros) {
    Diario d;
    d.formato = 1;
    std::string resto;
    const std::vector<std::string> lineas = lineas_de(texto, 0, resto);
    bool fin = false;
    for (const std::string &linea : lineas) {
        const std::vector<std::string> c = campos(linea);
        if (fin || linea == "fin") {
            if (fin || lineas.size() == 1)
                return d; // ajeno
            fin = true;
            continue;
        }
        Entrada e{c.back()};
        const bool bien = c.size() == 2 && (c[0] == "ausente" || son_cifras(c[0], 18));
        if (bien) {
            e.creado = c[0] == "ausente";
            e.tamano = e.creado ? 0 : numero(c[0]);
        }
        if (!bien || !anade(d, registros, e))
            return d; // ajeno
    }
    if (lineas.empty() || (fin && !resto.empty()))
        return d;
    // Whole, it named every file.
    d.estado = !fin                                    ? Estado::incompleto
               : d.entradas.size() == registros.size() ? Estado::valido
                                                       : Estado::danado;
    return d;
}

// The entries in the order of the append, as the messages name them.
Diario en_orden(Diario d, const std::vector<Registro> &registros) {
    const auto posicion = [&](const Entrada &e) {
        return std::find_if(registros.begin(), registros.end(),
                            [&](const Registro &r) { return r.fichero == e.fichero; }) -
               registros.begin();
    };
    std::stable_sort(d.entradas.begin(), d.entradas.end(),
                     [&](const Entrada &a, const Entrada &b) { return posicion(a) < posicion(b); });
    return d;
}

Diario interpreta_diario(const std::string &texto, off_t tamano,
                         const std::vector<Registro> &registros) {
    Diario d;
    // An empty journal, or part of its first line: the run was killed while making it.
    if (texto.size() < cabecera_diario.size() &&
        (cabecera_diario.compare(0, texto.size(), texto) == 0 ||
         cabecera_formato_2.compare(0, texto.size(), texto) == 0)) {
        d.estado = Estado::incompleto;
        return d;
    }
    if (texto.compare(0, cabecera_diario.size(), cabecera_diario) == 0)
        return interpreta_formato_3(texto, tamano, registros);
    if (texto.compare(0, cabecera_formato_2.size(), cabecera_formato_2) == 0)
        return en_orden(interpreta_formato_2(texto, tamano, registros), registros);
    if (static_cast<off_t>(texto.size()) == tamano)
        return en_orden(interpreta_formato_1(texto, registros), registros);
    return d;
}

// ---- The repair of what a killed run left ------------------------------------------------------

// One result file as the journal and the file itself show it.
struct Caso {
    Entrada entrada;
    Descriptor fd;
    Ficha ficha;
    bool existe = false;
    enum class Accion { nada, corta, retira } accion = Accion::nada;
    bool dudosa = false;    // holds the run's whole record: cut or not, the counts decide
    bool insegura = false;  // earlier format: more than one record after the length
    Cuenta si_corta, queda; // whole records after the cut, and as it is
};

// Whether fd's bytes from desde on equal those of the journal from en on, n of them.
bool iguales(int fd, off_t desde, const std::string &nombre, int diario, off_t en, off_t n) {
    char a[16384], b[16384];
    while (n > 0) {
        const auto k = static_cast<std::size_t>(std::min<off_t>(n, sizeof a));
        if (!lee_en(fd, desde, a, k))
            throw no_se_puede_leer(nombre);
        if (!lee_en(diario, en, b, k))
            throw no_se_puede_leer(nombre_diario);
        if (!std::equal(a, a + k, b))
            return false;
        desde += static_cast<off_t>(k);
        en += static_cast<off_t>(k);
        n -= static_cast<off_t>(k);
    }
    return true;
}

// Earlier formats: whole records up to the length, then at most one record, whole or not.
bool un_registro_a_lo_sumo(const Caso &c) {
    const int64_t despues = c.queda.registros - c.si_corta.registros;
    return !c.si_corta.incompleto && (despues == 0 || (despues == 1 && !c.queda.incompleto));
}

// Looks at one file: what it holds after the journal's length, and its records either way.
Caso examina(int dir, int diario, const Diario &d, const Entrada &e) {
    Caso c;
    c.entrada = e;
    c.fd =
        Descriptor(::openat(dir, e.fichero.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (c.fd.fd() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return c; // absent: nothing to cut, no record
        throw no_se_puede_leer(e.fichero);
    }
    if (!ficha_de(c.fd.fd(), c.ficha))
        throw no_se_puede_leer(e.fichero);
    if (!c.ficha.regular)
        throw no_es_regular(e.fichero);
    c.existe = true;
    const off_t tamano = c.ficha.tamano;
    const auto [hasta_la_longitud, entero] =
        cuenta_registros(c.fd.fd(), std::min(tamano, e.tamano), tamano, e.en_bloques, e.fichero);
    c.queda = entero;
    c.si_corta = e.creado ? Cuenta{} : hasta_la_longitud;
    if (!e.anotado || tamano < e.tamano || (tamano == e.tamano && !e.creado))
        return c;
    const Caso::Accion accion = e.creado ? Caso::Accion::retira : Caso::Accion::corta;
    if (d.formato == 3) {
        const off_t mas = tamano - e.tamano;
        if (mas <= e.registro &&
            iguales(c.fd.fd(), e.tamano - e.cola, e.fichero, diario, e.posicion, e.cola) &&
            iguales(c.fd.fd(), e.tamano, e.fichero, diario, e.posicion + e.cola, mas)) {
            c.accion = accion;
            c.dudosa = mas > 0 && mas == e.registro;
        }
        return c;
    }
    if (!un_registro_a_lo_sumo(c)) {
        c.insegura = true;
        return c;
    }
    c.accion = accion;
    c.dudosa = tamano > e.tamano && !c.queda.incompleto;
    return c;
}

// The records a file keeps under its planned action.
const Cuenta &planeada(const Caso &c) {
    return c.accion == Caso::Accion::nada ? c.queda : c.si_corta;
}

// The lines of a stopped repair: each file's records and length as planned.
std::string lineas_de_casos(const std::vector<Caso> &casos) {
    std::string r;
    for (const Caso &c : casos) {
        r += "\n  " + c.entrada.fichero + ": ";
        if (!c.existe) {
            r += "no existe";
            continue;
        }
        const Cuenta &n = planeada(c);
        const off_t longitud = c.accion == Caso::Accion::nada    ? c.ficha.tamano
                               : c.accion == Caso::Accion::corta ? c.entrada.tamano
                                                                 : 0;
        r += formatea("%lld registros", static_cast<long long>(n.registros));
        if (n.incompleto)
            r += " y parte de otro";
        r += formatea(" en %lld bytes", static_cast<long long>(longitud));
        if (longitud != c.ficha.tamano)
            r += formatea(" (ahora %lld)", static_cast<long long>(c.ficha.tamano));
    }
    return r;
}

// Chooses, for the files whose evidence proves nothing, the cut or not that makes the five
// counts agree. A file whose evidence is certain sets the count; where none does, every file
// holds the whole record and it is kept, which loses nothing either way. False when nothing
// makes the counts agree.
bool concilia(std::vector<Caso> &casos) {
    std::vector<int64_t> candidatos;
    for (const Caso &c : casos) {
        if (!c.dudosa)
            candidatos = {planeada(c).registros};
    }
    const bool anclado = !candidatos.empty();
    if (!anclado)
        for (const Caso &c : casos)
            candidatos.insert(candidatos.end(), {c.si_corta.registros, c.queda.registros});
    std::sort(candidatos.rbegin(), candidatos.rend());
    for (const int64_t n : candidatos) {
        const auto alcanza = [&](const Caso &c) {
            return c.dudosa ? c.si_corta.registros == n || c.queda.registros == n
                            : planeada(c).registros == n;
        };
        if (!std::all_of(casos.begin(), casos.end(), alcanza))
            continue;
        for (Caso &c : casos)
            if (c.dudosa && (anclado ? c.si_corta.registros != n : c.queda.registros == n))
                c.accion = Caso::Accion::nada;
        return std::none_of(casos.begin(), casos.end(),
                            [](const Caso &c) { return planeada(c).incompleto; });
    }
    return false;
}

ErrorEjecucion desalineados(const std::string &directorio, const std::vector<Caso> &casos) {
    return ErrorEjecucion{std::string("Error: el fichero ") + nombre_diario + " del " + directorio +
                          " dejaria los ficheros de resultados con distinto numero de "
                          "registros; no se corta ni se anota nada:" +
                          lineas_de_casos(casos)};
}

ErrorEjecucion formato_anterior(const std::string &directorio, int formato,
                                const std::vector<Caso> &casos) {
    std::string r = std::string("Error: el fichero ") + nombre_diario + " del " + directorio +
                    formatea(" es del formato %d, anterior, y ", formato) +
                    "los ficheros de resultados no muestran que se pueda reparar sin perder "
                    "registros; se deja como esta (vease la reparacion a mano del README):";
    for (const Caso &c : casos) {
        r += "\n  " + c.entrada.fichero + ": ";
        if (!c.entrada.anotado)
            r += "no anotado";
        else if (c.entrada.creado)
            r += "creado por la ejecucion interrumpida";
        else
            r += formatea("%lld bytes antes del anexo", static_cast<long long>(c.entrada.tamano));
        r += c.existe ? formatea(", %lld ahora", static_cast<long long>(c.ficha.tamano))
                      : std::string(", no existe ahora");
    }
    return ErrorEjecucion{r};
}

// Does what the plan says, file by file, checking that each name still holds the file examined.
void aplica(int dir, const std::vector<Caso> &casos) {
    for (const Caso &c : casos) {
        const Entrada &e = c.entrada;
        bool hecho = true;
        if (c.accion == Caso::Accion::corta)
            hecho = recorta_por_nombre(dir, e.fichero, c.ficha, e.tamano);
        else if (c.accion == Caso::Accion::retira)
            hecho = retira_creado(dir, e.fichero, c.ficha, -1);
        if (!hecho)
            throw no_se_puede_escribir(e.fichero);
    }
}

// Whether a file has grown past its length in a formato 3 journal cut short, by at most its
// record: a run killed while writing its journal had appended nothing, so the journal was cut
// afterwards.
bool crecidos(int dir, const Diario &d) {
    for (const Entrada &e : d.entradas) {
        Ficha f;
        if (ficha(dir, e.fichero.c_str(), f) && f.tamano > e.tamano &&
            f.tamano - e.tamano <= e.registro)
            return true;
    }
    return false;
}

// What an interrupted append left. A journal cut short goes; a whole one is repaired when the
// five files then hold as many records each, else nothing changes and the run stops. A file of
// the journal's name that is not a journal is left as it is and stops the run. With solo_mira,
// nothing changes either way: the run only learns whether it would stop.
void recupera_diario(int dir, const std::string &directorio, const std::vector<Registro> &registros,
                     bool solo_mira) {
    const Descriptor f(::openat(dir, nombre_diario, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (f.fd() < 0 && errno == ENOENT)
        return;
    Ficha fd;
    if (f.fd() < 0 || !ficha_de(f.fd(), fd) || !fd.regular)
        throw no_se_puede_leer(nombre_diario);
    std::string texto(static_cast<std::size_t>(std::min<off_t>(fd.tamano, lineas_maximas)), '\0');
    if (!lee_en(f.fd(), 0, texto.data(), texto.size()))
        throw no_se_puede_leer(nombre_diario);
    Diario d = interpreta_diario(texto, fd.tamano, registros);
    if (d.formato == 3 && d.estado == Estado::valido) {
        // A whole journal ends with "fin" right after the last record.
        char fin[4] = {};
        if (!lee_en(f.fd(), fd.tamano - 4, fin, 4))
            throw no_se_puede_leer(nombre_diario);
        if (std::string(fin, 4) != "fin\n")
            d.estado = Estado::danado;
    }
    if (d.formato == 3 && d.estado == Estado::incompleto && crecidos(dir, d))
        d.estado = Estado::danado;
    if (d.estado == Estado::ajeno)
        throw ErrorEjecucion{std::string("Error: el fichero ") + nombre_diario + " del " +
                             directorio + " no es un diario de anexo; se deja como esta"};
    if (d.estado == Estado::danado)
        throw ErrorEjecucion{std::string("Error: el fichero ") + nombre_diario + " esta danado"};
    std::vector<Caso> casos;
    if (d.estado == Estado::valido) {
        for (const Entrada &e : d.entradas)
            casos.push_back(examina(dir, f.fd(), d, e));
        const bool insegura =
            std::any_of(casos.begin(), casos.end(), [](const Caso &c) { return c.insegura; });
        if (insegura || !concilia(casos)) {
            if (d.formato != 3)
                throw formato_anterior(directorio, d.formato, casos);
            throw desalineados(directorio, casos);
        }
    }
    if (solo_mira)
        return;
    aplica(dir, casos);
    if (::unlinkat(dir, nombre_diario, 0) != 0)
        throw no_se_puede_borrar_diario(dir, directorio, errno);
}

// ---- The append ----------------------------------------------------------------------------

// A result file of the append: its descriptor while open, its length and the bytes before it,
// whether it was missing (or its name a link to a file not there yet) before the journal, and
// once made, which file the run made.
struct Anexo {
    Descriptor fd;
    std::string fichero;
    off_t tamano = 0;
    std::string cola;
    bool a_crear = false;
    bool creado = false;
    bool identificado = false;
    Ficha ficha;
};

// Cuts one file of a failed append back: through its descriptor while it is open, so that a
// file renamed meanwhile is cut back too, else by name while the name still holds it. A file the
// run made is removed while its name holds it, else emptied. False when the file could not be
// cut back.
bool retrocede(int dir, Anexo &an) {
    if (an.a_crear && !an.creado)
        return true; // not made by this run
    if (!an.identificado) {
        // Made, but not identified yet.
        if (an.fd.fd() < 0 || !ficha_de(an.fd.fd(), an.ficha))
            return an.fd.fd() >= 0 && ::ftruncate(an.fd.fd(), 0) == 0;
        an.identificado = true;
    }
    if (an.creado)
        return retira_creado(dir, an.fichero, an.ficha, an.fd.fd());
    if (an.fd.fd() < 0)
        return recorta_por_nombre(dir, an.fichero, an.ficha, an.tamano);
    Ficha f;
    return ficha_de(an.fd.fd(), f) &&
           (f.tamano <= an.tamano || ::ftruncate(an.fd.fd(), an.tamano) == 0);
}

// The journal's text for this append.
std::string texto_diario(const std::vector<Anexo> &anexos, const std::vector<Registro> &registros) {
    std::string texto = cabecera_diario;
    for (std::size_t i = 0; i < anexos.size(); ++i)
        texto += formatea("%lld %zu %zu ", static_cast<long long>(anexos[i].tamano),
                          anexos[i].cola.size(), registros[i].texto.size()) +
                 (anexos[i].a_crear ? "creado " : "existente ") + anexos[i].fichero + "\n";
    for (std::size_t i = 0; i < anexos.size(); ++i)
        texto += anexos[i].cola + registros[i].texto;
    return texto + "fin\n";
}

// The journal of one append: written before the first byte, removed after the last. Until it
// is confirmed, its going cuts the run's files back and then removes it; a file that cannot be
// cut back keeps it whole for the next run. A journal that cannot be removed is emptied, which
// the next run reads as nothing pending.
class DiarioAnexo {
  public:
    DiarioAnexo(int dir, std::string directorio, std::vector<Anexo> &anexos,
                const std::vector<Registro> &registros)
        : dir_(dir), directorio_(std::move(directorio)), anexos_(anexos) {
        const std::string texto = texto_diario(anexos_, registros);
        fd_ = Descriptor(::openat(dir_, nombre_diario,
                                  O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd_.fd() < 0) {
            const int error = errno;
            if (culpa_del_directorio(dir_, error))
                throw no_se_puede_escribir_en(dir_, directorio_, error);
            throw no_se_puede_escribir(nombre_diario);
        }
        if (!escribe_todo(fd_.fd(), texto)) {
            // Nothing appended yet: no journal, or one cut short, is nothing pending.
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

    // Makes a result file that was not there, through a link to it when its name is one.
    void crea(Anexo &an) {
        const int modo = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        an.fd = Descriptor(::openat(dir_, an.fichero.c_str(), modo, 0666));
        int error = errno;
        // A name that exists now is a link to a file not there yet: the file is made at the
        // end of the chain of links.
        std::string ruta = an.fichero;
        if (an.fd.fd() < 0 && error == EEXIST &&
            (ruta = ruta_final(dir_, an.fichero)) != an.fichero) {
            an.fd = Descriptor(::openat(dir_, ruta.c_str(), modo, 0666));
            error = errno;
        }
        if (an.fd.fd() < 0) {
            if (ruta == an.fichero && culpa_del_directorio(dir_, error))
                throw no_se_puede_escribir_en(dir_, directorio_, error);
            throw no_se_puede_escribir(an.fichero);
        }
        an.creado = true;
        if (!ficha_de(an.fd.fd(), an.ficha))
            throw no_se_puede_escribir(an.fichero);
        an.identificado = true;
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
// that closes the last block. Its last bytes go to the journal. A missing file, or a link to
// one, is to be made after the journal.
Anexo abre_anexo(int dir, const std::string &directorio, const Registro &r) {
    const int modo = O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::openat(dir, r.fichero.c_str(), modo);
    const int error = errno;
    Anexo an;
    an.fd = Descriptor(fd);
    an.fichero = r.fichero;
    if (fd < 0 && error == ENOENT) {
        an.a_crear = true;
        return an;
    }
    Ficha f;
    if (fd < 0) {
        if (error == EROFS)
            throw no_se_puede_escribir_en(dir, directorio, error);
        if (ficha(dir, r.fichero.c_str(), f) && !f.regular)
            throw no_es_regular(r.fichero);
        throw no_se_puede_escribir(r.fichero);
    }
    if (!ficha_de(an.fd.fd(), f))
        throw no_se_puede_escribir(r.fichero);
    if (!f.regular)
        throw no_es_regular(r.fichero);
    an.ficha = f;
    an.identificado = true;
    an.tamano = f.tamano;
    an.cola.resize(static_cast<std::size_t>(std::min(f.tamano, cola_maxima)));
    if (!lee_en(an.fd.fd(), f.tamano - static_cast<off_t>(an.cola.size()), an.cola.data(),
                an.cola.size()))
        throw no_se_puede_leer(r.fichero);
    if (!termina_entero(an.cola, r.en_bloques))
        throw ErrorEjecucion{"Error: el fichero " + r.fichero +
                             " termina en un registro incompleto"};
    return an;
}

} // namespace

void comprueba_diario_pendiente(const std::filesystem::path &directorio,
                                const std::vector<Registro> &registros) {
    Ficha f;
    if (!ficha(AT_FDCWD, (directorio / nombre_diario).c_str(), f) && errno == ENOENT)
        return; // the usual case, in one call
    const Descriptor dir = abre_directorio(directorio);
    // A run that holds the lock is appending: its journal is not pending.
    if (dir.fd() < 0 || ::flock(dir.fd(), LOCK_SH | LOCK_NB) != 0)
        return;
    recupera_diario(dir.fd(), nombre_directorio(directorio), registros, true);
}

void anexa_registros(const std::filesystem::path &directorio,
                     const std::vector<Registro> &registros) {
    // The lock is held on the working directory itself, which no one renames while a series
    // runs; it is released when the directory closes, after everything else.
    const std::string nombre = nombre_directorio(directorio);
    const Descriptor dir = abre_directorio(directorio);
    int rc = -1;
    if (dir.fd() >= 0)
        while ((rc = ::flock(dir.fd(), LOCK_EX)) != 0 && errno == EINTR) {
        }
    if (rc != 0)
        throw ErrorEjecucion{"Error: no se puede bloquear el " + nombre};

    recupera_diario(dir.fd(), nombre, registros, false);
    std::vector<Anexo> anexos;
    for (const Registro &r : registros)
        anexos.push_back(abre_anexo(dir.fd(), nombre, r));

    // From here on an interrupt waits for the end of the append.
    const SenalesDiferidas senales;
    DiarioAnexo diario(dir.fd(), nombre, anexos, registros);
    for (Anexo &an : anexos)
        if (an.a_crear)
            diario.crea(an);
    for (std::size_t i = 0; i < anexos.size(); ++i)
        if (!escribe_todo(anexos[i].fd.fd(), registros[i].texto))
            throw no_se_puede_escribir(registros[i].fichero);
    for (std::size_t i = 0; i < anexos.size(); ++i)
        if (!anexos[i].fd.cierra())
            throw no_se_puede_escribir(registros[i].fichero);
    diario.confirma();
}
