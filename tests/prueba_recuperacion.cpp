// A series repaired after a killed run whatever happened in between, tolvik as a process: the file
// system mounted again under another device number, the directory copied, the files overwritten
// in place or replaced on a file system that reuses inodes and keeps no birth times, the journal
// of an earlier format; real SIGKILLs inside an append that spans pages; a journal that cannot be
// repaired stopping every run before any work; a directory that takes no change.
#include "ayuda_ejecucion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ayuda::entradas_y_resultados;
using ayuda::ficheros_resultado;
using ayuda::lee_fichero;
using ayuda::referencia;
using ayuda::RegistroEjecucion;
using ayuda::texto_en;
using Reloj = std::chrono::steady_clock;

const char *const diario = "Anexo_en_curso.diario";

std::vector<RegistroEjecucion> referencias(std::initializer_list<int32_t> semillas) {
    std::vector<RegistroEjecucion> r;
    for (const int32_t s : semillas)
        r.push_back(referencia(s));
    return r;
}

// The five files holding these records, written into dir.
void escribe_registros(const fs::path &dir, const std::vector<RegistroEjecucion> &registros) {
    fs::create_directories(dir);
    for (std::size_t f = 0; f < ficheros_resultado().size(); ++f) {
        std::string texto;
        for (const RegistroEjecucion &r : registros)
            texto += texto_en(r, f);
        ayuda::escribe_fichero(dir / ficheros_resultado()[f], texto);
    }
}

std::vector<RegistroEjecucion> con(std::vector<RegistroEjecucion> r, const RegistroEjecucion &mas) {
    r.push_back(mas);
    return r;
}

struct Fin {
    int codigo = -1; // exit code, or 128 + the signal that ended it
    std::string salida, error;
};

// Runs a program in dir, its console beside dir; a run still going after a minute is killed.
Fin corre(const fs::path &dir, const std::vector<std::string> &argv,
          const fs::path &entrada = "/dev/null") {
    const fs::path salida = dir.string() + ".salida", error = dir.string() + ".error";
    ayuda::Proceso p(dir, argv, entrada, salida, error);
    EXPECT_TRUE(p.espera(60s)) << argv[0] << " did not end";
    const int codigo = !p.terminado          ? -1
                       : WIFEXITED(p.estado) ? WEXITSTATUS(p.estado)
                                             : 128 + WTERMSIG(p.estado);
    return {codigo, lee_fichero(salida), lee_fichero(error)};
}

// tolvik and parvane (test mode, WGS84) started in dir both stop before any work: exit 1, nothing
// on standard output, the message on standard error; intacto checks the directory after each.
void se_detienen_al_empezar(const fs::path &dir, const std::string &mensaje,
                            const std::function<void()> &intacto) {
    ayuda::escribe_fichero(dir.string() + ".respuestas", "1\n2\n");
    for (bool parvane : {false, true}) {
        SCOPED_TRACE(parvane ? "parvane" : "tolvik");
        const Fin f = parvane ? corre(dir, {BIN_PARVANE}, dir.string() + ".respuestas")
                              : corre(dir, {BIN_TOLVIK, "2"});
        EXPECT_EQ(f.codigo, 1);
        EXPECT_EQ(f.salida, "") << "it did not stop before its report";
        EXPECT_EQ(f.error, mensaje + "\n");
        intacto();
    }
}

bool strace_funciona() {
    return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

// tolvik with a seed under strace. LeakSanitizer cannot work under a tracer.
std::vector<std::string> bajo_strace(std::vector<std::string> opciones, int32_t semilla) {
    std::vector<std::string> argv{"/usr/bin/env", "strace", "-f"};
    if (const char *asan = std::getenv("ASAN_OPTIONS"))
        argv.insert(argv.end(), {"-E", std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0"});
    argv.insert(argv.end(), opciones.begin(), opciones.end());
    argv.insert(argv.end(), {BIN_TOLVIK, std::to_string(semilla)});
    return argv;
}

// Which of a run's writes goes to the named file, traced on a copy of dir (out of any mount the
// test makes); 0 when none does.
std::size_t escritura_a(const fs::path &dir, int32_t semilla, const std::string &fichero) {
    const fs::path copia = ayuda::directorio_limpio("_traza"),
                   registro = copia.string() + ".strace";
    fs::copy(dir, copia, fs::copy_options::recursive);
    const Fin f = corre(copia, bajo_strace({"-y", "-o", registro, "-e", "trace=write"}, semilla));
    EXPECT_EQ(f.codigo, 0) << f.error;
    std::size_t n = 0;
    for (const std::string &l : ayuda::lineas(lee_fichero(registro))) {
        if (l.find(" write(") == std::string::npos)
            continue;
        ++n;
        if (l.find("/" + fichero + ">") != std::string::npos)
            return n;
    }
    return 0;
}

// Kills a run (seed 50) at its write to Sigma.txt: the residual files hold its whole record, the
// others none, and the journal stays.
void mata_en_sigma(const fs::path &dir) {
    const std::size_t n = escritura_a(dir, 50, "Sigma.txt");
    ASSERT_NE(n, 0u) << "no write to Sigma.txt traced";
    const Fin f = corre(dir, bajo_strace({"-o", "/dev/null", "-e", "trace=write", "-e",
                                          "inject=write:signal=KILL:when=" + std::to_string(n)},
                                         50));
    ASSERT_EQ(f.codigo, 128 + SIGKILL) << f.error;
    ASSERT_TRUE(fs::exists(dir / diario));
    std::vector<RegistroEjecucion> r;
    ASSERT_FALSE(ayuda::lee_registros(dir, r)) << "the killed run left aligned files";
}

// An overlay mount of base/superior over base/inferior at base/montado, unmounted when it goes.
class Superpuesto {
  public:
    explicit Superpuesto(const fs::path &base) : base_(base) {
        for (const char *d : {"inferior", "superior", "trabajo", "montado"})
            fs::create_directories(base_ / d);
    }
    Superpuesto(const Superpuesto &) = delete;
    Superpuesto &operator=(const Superpuesto &) = delete;
    ~Superpuesto() { desmonta(); }

    bool monta() {
        const std::string b = base_.string();
        montado_ = ayuda::sistema(base_, "mount -t overlay overlay -o lowerdir=" + b +
                                             "/inferior,upperdir=" + b + "/superior,workdir=" + b +
                                             "/trabajo montado 2>/dev/null") == 0;
        return montado_;
    }
    void desmonta() {
        if (montado_)
            ayuda::sistema(base_, "umount montado");
        montado_ = false;
    }
    fs::path dir() const { return base_ / "montado"; }

  private:
    fs::path base_;
    bool montado_ = false;
};

// An ext2 file system without birth times (128-byte inodes) in a file, loop-mounted at
// base/montado while the object lives.
class SistemaEnBucle {
  public:
    explicit SistemaEnBucle(const fs::path &base) : base_(base) {
        fs::create_directories(base_ / "montado");
        montado_ = ayuda::sistema(base_, "truncate -s 8M imagen && mkfs.ext2 -q -F -I 128 imagen "
                                         ">/dev/null 2>&1 && mount -o loop imagen montado "
                                         "2>/dev/null") == 0;
    }
    SistemaEnBucle(const SistemaEnBucle &) = delete;
    SistemaEnBucle &operator=(const SistemaEnBucle &) = delete;
    ~SistemaEnBucle() {
        if (montado_)
            ayuda::sistema(base_, "umount montado");
    }
    bool montado() const { return montado_; }
    fs::path dir() const { return base_ / "montado"; }

  private:
    fs::path base_;
    bool montado_ = false;
};

dev_t dispositivo(const fs::path &ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 ? st.st_dev : 0;
}

ino_t nodo(const fs::path &ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file's identity as the formato 2 journal wrote it: device, inode, birth time.
std::string identidad(const fs::path &ruta) {
    struct statx sx {};
    if (::statx(AT_FDCWD, ruta.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0)
        return "0 0 0.000000000";
    const bool nacimiento = (sx.stx_mask & STATX_BTIME) != 0;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%llu %llu %lld.%09u",
                  static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                  static_cast<unsigned long long>(sx.stx_ino),
                  static_cast<long long>(nacimiento ? sx.stx_btime.tv_sec : 0),
                  nacimiento ? sx.stx_btime.tv_nsec : 0u);
    return buf;
}

// ---- A killed run, something ordinary, the next run -----------------------------------------

enum class Entre {
    remontaje,         // unmounted and mounted again under another device number
    copia,             // copied with cp -a; the series goes on in the copy, then in the original
    sobrescritos,      // the five files overwritten in place with ten other records
    sin_nacimiento,    // removed, and three other records put in (inodes come back)
    formato_1,         // the journal replaced by the formato 1 one of the same state
    formato_2,         // and by the formato 2 one
    formato_2_copiado, // the formato 2 one, then the directory copied: its identities are others
};

struct CasoEntre {
    Entre entre;
    bool con_registro; // one earlier record (seed 1), else an empty directory
};

std::string nombre_entre(const CasoEntre &c) {
    const char *n[] = {"remontaje", "copia",     "sobrescritos",     "sin_nacimiento",
                       "formato_1", "formato_2", "formato_2_copiado"};
    return std::string(n[static_cast<int>(c.entre)]) +
           (c.con_registro ? "_con_registro" : "_vacio");
}

void PrintTo(const CasoEntre &c, std::ostream *os) {
    *os << nombre_entre(c);
}

// The journal an earlier build would have written for this state: each file's length before the
// killed run (none for a file it made) and, for formato 2, its identity now.
std::string diario_anterior(const fs::path &dir, int formato,
                            const std::map<std::string, uintmax_t> &longitudes) {
    std::string lineas, creados;
    for (const std::string &f : ficheros_resultado()) {
        const auto l = longitudes.find(f);
        const std::string id = formato == 2 ? " " + identidad(dir / f) : "";
        if (l != longitudes.end())
            lineas += std::to_string(l->second) + id + " " + f + "\n";
        else if (formato == 1)
            lineas += "ausente " + f + "\n";
        else
            creados += "creado" + id + " " + f + "\n";
    }
    return (formato == 2 ? "Diario del anexo de parvane y tolvik, formato 2\n" : "") + lineas +
           "fin\n" + creados;
}

class EntreMatadaYSiguiente : public ::testing::TestWithParam<CasoEntre> {};

// A run (seed 50) killed at its write to Sigma.txt; then something ordinary happens to the
// directory; then the next run (seed 3): it exits 0 without a word on standard error, the five
// files hold the records they held before the kill (or those put in their place) and seed 3's,
// and nothing else is left.
TEST_P(EntreMatadaYSiguiente, LaSerieSigueSinPerderNiMezclarRegistros) {
    const CasoEntre &c = GetParam();
    if (!strace_funciona())
        GTEST_SKIP() << "strace cannot trace here";
    const fs::path base = ayuda::directorio_limpio();
    std::unique_ptr<Superpuesto> superpuesto, otro;
    std::unique_ptr<SistemaEnBucle> bucle;
    fs::path dir = base / "serie";
    if (c.entre == Entre::remontaje) {
        superpuesto = std::make_unique<Superpuesto>(base / "superpuesto");
        otro = std::make_unique<Superpuesto>(base / "otro");
        if (!superpuesto->monta())
            GTEST_SKIP() << "mount -t overlay does not work here";
        dir = superpuesto->dir();
    } else if (c.entre == Entre::sin_nacimiento) {
        bucle = std::make_unique<SistemaEnBucle>(base / "bucle");
        if (!bucle->montado())
            GTEST_SKIP() << "a loop-mounted ext2 (mkfs.ext2, mount -o loop) does not work here";
        dir = bucle->dir() / "serie";
    }
    fs::create_directories(dir);
    for (const std::string &f : ayuda::ficheros_entrada())
        fs::copy_file(fs::path(DIR_EJEMPLO) / f, dir / f);
    std::vector<RegistroEjecucion> previos;
    if (c.con_registro) {
        ASSERT_EQ(ayuda::corre(configuracion_tolvik(), dir, "", {"1"})->codigo, 0);
        previos.push_back(referencia(1));
    }
    std::map<std::string, uintmax_t> longitudes;
    for (const std::string &f : ficheros_resultado())
        if (fs::exists(dir / f))
            longitudes[f] = fs::file_size(dir / f);
    mata_en_sigma(dir);
    if (HasFatalFailure())
        return;

    fs::path siguiente = dir;
    const fs::path otros = base / "otros";
    switch (c.entre) {
    case Entre::remontaje: {
        const dev_t antes = dispositivo(dir / "Sigma.txt");
        superpuesto->desmonta();
        ASSERT_TRUE(otro->monta());
        ASSERT_TRUE(superpuesto->monta());
        if (dispositivo(dir / "Sigma.txt") == antes)
            GTEST_SKIP() << "the overlay came back under the same device number " << antes;
        break;
    }
    case Entre::formato_2_copiado:
        ayuda::escribe_fichero(dir / diario, diario_anterior(dir, 2, longitudes));
        [[fallthrough]];
    case Entre::copia:
        siguiente = base / "serie.copia";
        ASSERT_EQ(ayuda::sistema(base, "cp -a serie serie.copia"), 0);
        break;
    case Entre::sobrescritos:
        previos = referencias({80, 81, 82, 83, 84, 85, 86, 87, 88, 89});
        escribe_registros(otros, previos);
        ASSERT_EQ(ayuda::sistema(dir, "flock . cp '" + otros.string() + "'/* ."), 0);
        break;
    case Entre::sin_nacimiento: {
        previos = referencias({90, 91, 92});
        escribe_registros(otros, previos);
        std::set<ino_t> antes;
        for (const std::string &f : ficheros_resultado())
            antes.insert(nodo(dir / f));
        ASSERT_EQ(ayuda::sistema(dir, "flock . rm Matriz_R_a.txt Matriz_R_d.txt Sigma.txt "
                                      "Aceptada_denegada_angulos.txt TestChiCuadrado.txt && "
                                      "cp '" +
                                          otros.string() + "'/* ."),
                  0);
        int vuelven = 0;
        for (const std::string &f : ficheros_resultado())
            vuelven += antes.count(nodo(dir / f)) ? 1 : 0;
        std::cout << "[          ] " << vuelven << " of the five inodes came back\n";
        break;
    }
    case Entre::formato_1:
    case Entre::formato_2:
        ayuda::escribe_fichero(
            dir / diario, diario_anterior(dir, c.entre == Entre::formato_1 ? 1 : 2, longitudes));
        break;
    }

    std::vector<fs::path> series{siguiente};
    if (c.entre == Entre::copia || c.entre == Entre::formato_2_copiado)
        series.push_back(dir); // the original, repaired by its own next run
    for (const fs::path &d : series) {
        SCOPED_TRACE(d.filename().string());
        const Fin f = corre(d, {BIN_TOLVIK, "3"});
        EXPECT_EQ(f.codigo, 0);
        EXPECT_EQ(f.error, "");
        std::vector<RegistroEjecucion> r;
        EXPECT_TRUE(ayuda::lee_registros(d, r));
        EXPECT_EQ(r, con(previos, referencia(3)));
        EXPECT_EQ(ayuda::contenido(d), entradas_y_resultados());
    }
}

std::vector<CasoEntre> casos_entre() {
    std::vector<CasoEntre> r;
    for (Entre e : {Entre::remontaje, Entre::copia, Entre::sobrescritos, Entre::sin_nacimiento,
                    Entre::formato_1, Entre::formato_2, Entre::formato_2_copiado})
        for (bool con_registro : {false, true})
            r.push_back({e, con_registro});
    return r;
}

INSTANTIATE_TEST_SUITE_P(Tolvik, EntreMatadaYSiguiente, ::testing::ValuesIn(casos_entre()),
                         [](const ::testing::TestParamInfo<CasoEntre> &info) {
                             return nombre_entre(info.param);
                         });

// A formato 1 journal whose length for Matriz_R_a.txt leaves two records after it (the earlier
// one and the killed run's): no cut can be shown safe. Both programs stop before any work with
// the earlier-format message, and nothing is touched.
TEST(DiarioAnterior, DosRegistrosTrasLaLongitudSeRehusa) {
    if (!strace_funciona())
        GTEST_SKIP() << "strace cannot trace here";
    const fs::path dir = ayuda::copia_ejemplo();
    ASSERT_EQ(ayuda::corre(configuracion_tolvik(), dir, "", {"1"})->codigo, 0);
    std::map<std::string, uintmax_t> longitudes;
    for (const std::string &f : ficheros_resultado())
        longitudes[f] = fs::file_size(dir / f);
    mata_en_sigma(dir);
    if (HasFatalFailure())
        return;
    longitudes["Matriz_R_a.txt"] = 0;
    const std::string texto = diario_anterior(dir, 1, longitudes);
    ayuda::escribe_fichero(dir / diario, texto);
    std::string mensaje =
        "Error: el fichero Anexo_en_curso.diario del directorio de trabajo es del formato 1, "
        "anterior, y los ficheros de resultados no muestran que se pueda reparar sin perder "
        "registros; se deja como esta (vease la reparacion a mano del README):";
    for (const std::string &f : ficheros_resultado())
        mensaje += "\n  " + f + ": " + std::to_string(longitudes[f]) + " bytes antes del anexo, " +
                   std::to_string(fs::file_size(dir / f)) + " ahora";
    const auto antes = ayuda::lee_resultados(dir);
    se_detienen_al_empezar(dir, mensaje, [&] {
        EXPECT_EQ(ayuda::lee_resultados(dir), antes);
        EXPECT_EQ(lee_fichero(dir / diario), texto);
        std::set<std::string> quedan = entradas_y_resultados();
        quedan.insert(diario);
        EXPECT_EQ(ayuda::contenido(dir), quedan);
    });
}

// ---- Real kills inside an append that spans pages -------------------------------------------

// Whether a result file ends inside a record.
bool cortado(const fs::path &ruta, bool en_bloques) {
    const std::string t = lee_fichero(ruta);
    const std::size_t n = t.size();
    return n > 0 && !(t[n - 1] == '\n' && (!en_bloques || n == 1 || t[n - 2] == '\n'));
}

// Sleeps for d, woken with a timer slack of a nanosecond: a task woken on time runs before the
// run it let go on, on one processor too.
void duerme(std::chrono::nanoseconds d) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::this_thread::sleep_for(d);
}

// Stops p (SIGSTOP) and waits until it is stopped; false when it has ended instead.
bool para(ayuda::Proceso &p) {
    p.senala(SIGSTOP);
    while (!p.terminado && p.pid > 0) {
        int estado = 0;
        const pid_t r = ::waitpid(p.pid, &estado, WUNTRACED);
        if (r == p.pid && WIFSTOPPED(estado))
            return true;
        if (r == p.pid) {
            p.estado = estado;
            p.terminado = true;
        } else if (errno != EINTR) {
            ADD_FAILURE() << "waitpid " << p.pid << ": " << std::strerror(errno);
            p.pid = -1;
        }
    }
    return false;
}

// Whether process pid waits for a flock (a line "<n>: -> FLOCK <mode> <type> <pid> ..." of
// /proc/locks).
bool espera_un_cerrojo(pid_t pid) {
    std::istringstream lineas(lee_fichero("/proc/locks"));
    for (std::string linea; std::getline(lineas, linea);) {
        std::istringstream campos(linea);
        std::string numero, flecha, clase, modo, tipo;
        pid_t quien = 0;
        if (campos >> numero >> flecha >> clase >> modo >> tipo >> quien && flecha == "->" &&
            clase == "FLOCK" && quien == pid)
            return true;
    }
    return false;
}

// tolvik (seed) started in dir and stopped (SIGSTOP) before its append: the test holds the
// working directory's lock until the run waits for it, then stops the run and frees the lock.
// However busy the machine, the run goes on with its append only when the test lets it (SIGCONT).
// Null, with a failure recorded, when the run does not come to the lock.
std::unique_ptr<ayuda::Proceso> aparcada(const fs::path &dir, int32_t semilla) {
    const int cerrojo = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cerrojo < 0 || ::flock(cerrojo, LOCK_EX) != 0) {
        ADD_FAILURE() << "lock of " << dir << ": " << std::strerror(errno);
        return nullptr;
    }
    const std::string consola = dir.string() + ".consola";
    auto p = std::make_unique<ayuda::Proceso>(
        dir, std::vector<std::string>{BIN_TOLVIK, std::to_string(semilla)}, "/dev/null", consola,
        consola + ".error");
    bool esperando = false;
    for (const auto limite = Reloj::now() + 60s;
         !esperando && p->vivo() && Reloj::now() < limite;) {
        std::this_thread::sleep_for(1ms);
        esperando = espera_un_cerrojo(p->pid);
    }
    const bool parada = esperando && para(*p);
    ::close(cerrojo);
    if (!parada) {
        ADD_FAILURE() << "tolvik " << semilla << " was not stopped at the lock";
        return nullptr;
    }
    return p;
}

// How long the append of a run left alone takes, from the lock's release to the journal's
// removal (seen through inotify), as the median of three runs.
std::chrono::microseconds vida_del_anexo(const fs::path &dir, int32_t semilla) {
    std::vector<std::chrono::microseconds> vidas;
    for (int i = 0; i < 3; ++i) {
        const auto p = aparcada(dir, semilla);
        if (!p)
            return 0us;
        const int vigia = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (vigia < 0 || ::inotify_add_watch(vigia, dir.c_str(), IN_DELETE) < 0) {
            ADD_FAILURE() << "inotify on " << dir << ": " << std::strerror(errno);
            return 0us;
        }
        const auto suelta = Reloj::now();
        p->senala(SIGCONT);
        pollfd pfd{vigia, POLLIN, 0};
        bool visto = false;
        for (bool vivo = true; !visto && vivo;) {
            vivo = p->vivo();
            visto = ::poll(&pfd, 1, vivo ? 10 : 0) > 0;
        }
        vidas.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now() - suelta));
        ::close(vigia);
        EXPECT_TRUE(visto) << "the journal was never removed";
        EXPECT_TRUE(p->espera(60s));
        EXPECT_EQ(WIFEXITED(p->estado) ? WEXITSTATUS(p->estado) : -1, 0);
    }
    std::sort(vidas.begin(), vidas.end());
    return vidas[1];
}

// Nanoseconds the process has run on a processor, from /proc; -1 when unreadable.
long long en_procesador(pid_t pid) {
    long long ns = -1;
    std::istringstream(lee_fichero("/proc/" + std::to_string(pid) + "/schedstat")) >> ns;
    return ns;
}

enum class Paso { parada, pasada, sin_procesador };

// Lets a stopped run go on in steps of a few microseconds, stopped in between, until the first
// result file (then antes bytes long) has grown while the journal is there: stopped there, the
// run is inside its append after the first record byte (Paso::parada). The run has the lowest
// priority meanwhile: the test, woken from a sleep, then takes the processor from it at once, on
// one processor too. A step in which the run got no processor is doubled. Past the
// append (a test descheduled for a while lets the run go further), Paso::pasada. A run that has
// not come to its first record byte in five seconds (a machine busy with other work leaves next
// to no processor to the lowest priority) is given back its priority and let go:
// Paso::sin_procesador.
Paso parada_tras_el_primer_byte(ayuda::Proceso &p, const fs::path &dir, std::uintmax_t antes) {
    const fs::path primero = dir / ficheros_resultado()[0];
    const sched_param prioridad{};
    if (::sched_setscheduler(p.pid, SCHED_IDLE, &prioridad) != 0)
        ADD_FAILURE() << "SCHED_IDLE: " << std::strerror(errno);
    // Let go with its priority back.
    const auto suelta = [&](Paso paso) {
        ::sched_setscheduler(p.pid, SCHED_OTHER, &prioridad);
        p.senala(SIGCONT);
        return paso;
    };
    std::chrono::microseconds paso = 5us;
    long long corrido = en_procesador(p.pid);
    const auto limite = Reloj::now() + 5s;
    do {
        std::error_code e;
        const bool diario_ahi = fs::exists(dir / diario);
        const std::uintmax_t tamano = fs::file_size(primero, e);
        if (!e && tamano > antes)
            return diario_ahi ? Paso::parada : suelta(Paso::pasada);
        const long long ahora = en_procesador(p.pid);
        if (ahora == corrido)
            paso = std::min(2 * paso, std::chrono::microseconds(1ms));
        corrido = ahora;
        if (Reloj::now() > limite)
            return suelta(Paso::sin_procesador);
        p.senala(SIGCONT);
        duerme(paso);
    } while (para(p));
    return suelta(Paso::pasada);
}

// SIGKILL (no tracer) inside the append of a run (seed 7) on a network whose residual records
// span pages, each followed by the next run (seed 8), one series in one directory; once, the
// directory is copied after the kill and the series goes on in the copy. Each run is held before
// its append, then let go. Every other kill comes at a delay: halfway through the time the append
// of a run left alone takes, later after a kill that came before the first record byte, sooner
// after one that came after the append. The writes of the records take a small part of that
// time, which the delays may step over: so the others, and every kill past the planned number,
// come while the run is stopped after its first record byte.
// Whatever the kill hit, the next run exits 0 and the five files hold whole aligned records,
// each its seed's lone record: the killed run's only when it was whole, and always when it
// finished (no journal left).
TEST(MatadaDeVerdad, DuranteUnAnexoQueOcupaVariasPaginas) {
#if defined(__SANITIZE_ADDRESS__)
    const int matadas = 8;
#else
    const int matadas = 16;
#endif
    const fs::path red = ayuda::copia_red_generada(440, "_red");
    const RegistroEjecucion &matada = referencia(7, red), &siguiente = referencia(8, red);
    ASSERT_GT(matada.r_a.size(), 8192u) << "the residual record fits in two pages";
    const fs::path dir = ayuda::directorio_limpio("_serie"), copia = dir.string() + ".copia";
    for (const std::string &f : ayuda::ficheros_entrada())
        fs::copy_file(red / f, dir / f);
    const std::chrono::microseconds vida = vida_del_anexo(dir, 7);
    std::vector<RegistroEjecucion> esperados = ayuda::lee_registros(dir);
    ASSERT_EQ(esperados, std::vector<RegistroEjecucion>(3, matada));
    ASSERT_GT(vida.count(), 0);
    std::cout << "[          ] the append takes " << vida.count() << " us\n";

    int dentro = 0, con_parte = 0, con_parte_a_pasos = 0, a_pasos_n = 0, rotas = 0, despues = 0,
        terminadas = 0, intentos = 0, sin_procesador = 0;
    bool copiada = false;
    std::chrono::microseconds retraso = vida / 2;
    // More kills while none has landed after a record byte.
    for (; intentos < 3 * matadas && (intentos < matadas || !copiada); ++intentos) {
        const bool a_pasos = intentos % 2 == 1 || intentos >= matadas;
        SCOPED_TRACE(a_pasos ? "killed while stopped after the first record byte"
                             : "killed " + std::to_string(retraso.count()) + " us after the lock");
        const auto previos = ayuda::lee_resultados(dir);
        const fs::path primero = dir / ficheros_resultado()[0];
        const std::uintmax_t antes = fs::exists(primero) ? fs::file_size(primero) : 0;
        const auto p = aparcada(dir, 7);
        ASSERT_TRUE(p);
        if (a_pasos) {
            const Paso paso = parada_tras_el_primer_byte(*p, dir, antes);
            sin_procesador += paso == Paso::sin_procesador ? 1 : 0;
            if (paso == Paso::parada)
                p->senala(SIGKILL);
        } else {
            p->senala(SIGCONT);
            duerme(retraso);
            p->senala(SIGKILL);
        }
        ASSERT_TRUE(p->espera(60s));
        terminadas += WIFEXITED(p->estado) ? 1 : 0;
        const bool dejado = fs::exists(dir / diario);
        const bool anotado = ayuda::lee_resultados(dir) != previos;
        dentro += dejado ? 1 : 0;
        con_parte += dejado && anotado ? 1 : 0;
        a_pasos_n += a_pasos ? 1 : 0;
        con_parte_a_pasos += a_pasos && dejado && anotado ? 1 : 0;
        bool roto = false;
        for (std::size_t f = 0; f < ficheros_resultado().size(); ++f)
            roto = cortado(dir / ficheros_resultado()[f], f < 2) || roto;
        rotas += roto ? 1 : 0;
        std::vector<RegistroEjecucion> tras;
        const bool alineados = ayuda::lee_registros(dir, tras);
        const bool entera = alineados && tras == con(esperados, matada);
        if (!dejado) {
            EXPECT_TRUE(entera || (alineados && tras == esperados))
                << "no journal left, yet a part of a record";
            despues += entera ? 1 : 0;
        }
        const auto paso = vida / 8;
        if (!a_pasos)
            retraso = !anotado  ? retraso + paso
                      : !dejado ? std::max(0us, retraso - paso)
                                : std::max(0us, retraso - paso / 4);
        std::vector<fs::path> series{dir};
        // Copied once the killed run has appended something: the copy holds other files.
        if (dejado && anotado && !copiada) {
            copiada = true;
            fs::remove_all(copia);
            ASSERT_EQ(ayuda::sistema(dir.parent_path(),
                                     "cp -a '" + dir.string() + "' '" + copia.string() + "'"),
                      0);
            series.insert(series.begin(), copia);
        }
        for (const fs::path &d : series) {
            const Fin f = corre(d, {BIN_TOLVIK, "8"});
            EXPECT_EQ(f.codigo, 0) << d;
            EXPECT_EQ(f.error, "") << d;
            std::vector<RegistroEjecucion> r;
            ASSERT_TRUE(ayuda::lee_registros(d, r)) << d;
            if (dejado) {
                EXPECT_TRUE(r == con(esperados, siguiente) ||
                            (entera && r == con(con(esperados, matada), siguiente)))
                    << d << ": " << r.size() << " records, " << esperados.size()
                    << " before the killed run";
            } else {
                EXPECT_EQ(r, con(tras, siguiente)) << d;
            }
            EXPECT_EQ(ayuda::contenido(d), entradas_y_resultados()) << d;
            if (d == dir)
                esperados = r;
        }
    }
    std::cout << "[          ] " << intentos << " kills: " << dentro
              << " inside the append (journal left), " << con_parte << " of them after a record "
              << "byte (" << con_parte_a_pasos << " of the " << a_pasos_n
              << " kills of a run stopped there), " << rotas << " left a record cut short, "
              << despues << " after the append, " << terminadas << " after the run had ended; "
              << sin_procesador << " stopped runs got no processor\n";
    if (!copiada && sin_procesador == a_pasos_n)
        GTEST_SKIP() << "the machine, busy with other work, left the stopped runs no processor";
    EXPECT_TRUE(copiada) << "no kill landed inside the append after its first record byte";
}

// ---- A journal that cannot be repaired -------------------------------------------------------

// On a network whose run takes a noticeable time, one record (seed 1), then what a killed run
// left (its whole residual records; a journal of formato 3 as the program writes it) and one
// more line in Sigma.txt put there by hand: the counts cannot agree. tolvik, parvane and a
// parallel series of tolvik runs all stop before any work (nothing on standard output) with the
// message that gives each file's count, and nothing is touched.
TEST(DiarioQueNoSeRepara, CadaEjecucionFallaAlMomento) {
    const fs::path dir = ayuda::copia_red_generada(800);
    ASSERT_EQ(ayuda::corre(configuracion_tolvik(), dir, "", {"1"})->codigo, 0);
    const std::vector<RegistroEjecucion> uno = ayuda::lee_registros(dir);
    ASSERT_EQ(uno.size(), 1u);
    std::string lineas, datos,
        mensaje = "Error: el fichero Anexo_en_curso.diario del directorio de "
                  "trabajo dejaria los ficheros de resultados con distinto numero "
                  "de registros; no se corta ni se anota nada:";
    const std::string sigma_de_mas = uno[0].sigma == "0.5000000" ? "0.2500000\n" : "0.5000000\n";
    for (std::size_t f = 0; f < ficheros_resultado().size(); ++f) {
        const std::string &nombre = ficheros_resultado()[f];
        const std::string antes = lee_fichero(dir / nombre), registro = texto_en(uno[0], f);
        const std::size_t cola = std::min<std::size_t>(antes.size(), 512);
        lineas += std::to_string(antes.size()) + " " + std::to_string(cola) + " " +
                  std::to_string(registro.size()) + " existente " + nombre + "\n";
        datos += antes.substr(antes.size() - cola) + registro;
        // The killed run wrote its residual records whole, then nothing.
        const std::string despues = antes + (f < 2 ? registro : f == 2 ? sigma_de_mas : "");
        ayuda::escribe_fichero(dir / nombre, despues);
        mensaje += "\n  " + nombre + ": " + (f == 2 ? "2" : "1") + " registros en " +
                   std::to_string(f == 2 ? despues.size() : antes.size()) + " bytes";
        if (f < 2)
            mensaje += " (ahora " + std::to_string(despues.size()) + ")";
    }
    const std::string texto =
        "Diario del anexo de parvane y tolvik, formato 3\n" + lineas + datos + "fin\n";
    ayuda::escribe_fichero(dir / diario, texto);
    const auto resultados = ayuda::lee_resultados(dir);
    const auto nombres = ayuda::contenido(dir);
    const auto intacto = [&] {
        EXPECT_EQ(ayuda::lee_resultados(dir), resultados);
        EXPECT_EQ(lee_fichero(dir / diario), texto);
        EXPECT_EQ(ayuda::contenido(dir), nombres);
    };

    se_detienen_al_empezar(dir, mensaje, intacto);

    const fs::path paralelas = dir.string() + ".paralelas";
    fs::remove_all(paralelas);
    fs::create_directories(paralelas);
    const std::string p = "'" + paralelas.string() + "'";
    // xargs puts the seed last: sh -c '<script>' <tolvik> <directory> <seed>
    ASSERT_EQ(
        ayuda::sistema(dir, "seq 1 8 | xargs -P 4 -n 1 sh -c '\"$0\" \"$2\" >\"$1/salida.$2\" "
                            "2>\"$1/error.$2\"; echo $? >\"$1/codigo.$2\"' '" +
                                std::string(BIN_TOLVIK) + "' " + p),
        0);
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE("seed " + std::to_string(k) + " of the parallel series");
        const std::string n = "." + std::to_string(k);
        EXPECT_EQ(lee_fichero(paralelas / ("codigo" + n)), "1\n");
        EXPECT_EQ(lee_fichero(paralelas / ("salida" + n)), "");
        EXPECT_EQ(lee_fichero(paralelas / ("error" + n)), mensaje + "\n");
    }
    intacto();
}

// ---- A directory that takes no change --------------------------------------------------------

// The working directory made immutable (chattr +i), empty or with an earlier record: the run
// cannot make its journal; it names the directory and the cause, exit 1, and nothing changes.
TEST(DirectorioInmutable, NoPermiteCambios) {
    for (bool con_registro : {false, true}) {
        SCOPED_TRACE(con_registro ? "an earlier record" : "no result file");
        const fs::path dir = ayuda::copia_ejemplo(con_registro ? "_con_registro" : "_vacio");
        if (con_registro) {
            ASSERT_EQ(ayuda::corre(configuracion_tolvik(), dir, "", {"1"})->codigo, 0);
        }
        const auto resultados = ayuda::lee_resultados(dir);
        const auto nombres = ayuda::contenido(dir);
        // Lifted however the case ends, so that the directory can be cleaned.
        const std::shared_ptr<void> quita_atributo(
            nullptr, [&](void *) { ayuda::sistema(dir, "chattr -i . 2>/dev/null"); });
        if (ayuda::sistema(dir, "chattr +i . 2>/dev/null") != 0)
            GTEST_SKIP() << "chattr +i does not work on " << dir;
        const Fin f = corre(dir, {BIN_TOLVIK, "2"});
        EXPECT_EQ(f.codigo, 1);
        EXPECT_EQ(f.error,
                  "Error: no se puede escribir en el directorio de trabajo: no permite cambios\n");
        EXPECT_EQ(ayuda::lee_resultados(dir), resultados);
        EXPECT_EQ(ayuda::contenido(dir), nombres);
    }
}

} // namespace
