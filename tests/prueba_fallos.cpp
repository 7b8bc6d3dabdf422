// Faults around the output files, and runs interrupted while others append in the same
// directory: a run that fails or is killed never leaves part of a record behind.
#include "ayuda_ejecucion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ayuda::Averia;
using ayuda::ficheros_resultado;
using ayuda::lee_fichero;

const char *nombre_averia(Averia a) {
    return a == Averia::directorio ? "directorio" : "dev_full";
}

void comprueba_averia_intacta(const fs::path &ruta, Averia a) {
    if (a == Averia::directorio) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(ruta))) << ruta;
    } else {
        ASSERT_TRUE(fs::is_symlink(ruta)) << ruta;
        EXPECT_EQ(fs::read_symlink(ruta), "/dev/full");
    }
}

struct CasoAveria {
    std::string fichero;
    Averia tipo;
    bool parvane; // per-run files are written only with the parvane configuration
};

// Each of the five result files, which tolvik appends to, and each of the twenty per-run files,
// made unwritable in both ways.
std::vector<CasoAveria> casos_averia() {
    std::vector<CasoAveria> casos;
    for (Averia a : {Averia::directorio, Averia::disco_lleno}) {
        for (const std::string &f : ficheros_resultado())
            casos.push_back({f, a, false});
        for (const std::string &f : ayuda::ficheros_por_ejecucion())
            casos.push_back({f, a, true});
    }
    return casos;
}

void PrintTo(const CasoAveria &c, std::ostream *os) {
    *os << c.fichero << " (" << nombre_averia(c.tipo) << ")";
}

class FicheroAveriado : public ::testing::TestWithParam<CasoAveria> {};

// A whole run over an earlier run's records whose output file cannot be written: exit code 1,
// the message naming the file on the error stream, the fault left in place, and not one byte
// added to any other result file.
TEST_P(FicheroAveriado, FallaConMensajeSinRegistroParcial) {
    const CasoAveria &c = GetParam();
    if (c.tipo == Averia::disco_lleno && !fs::exists("/dev/full"))
        GTEST_SKIP() << "no hay /dev/full";
    const fs::path dir = ayuda::copia_ejemplo();
    ASSERT_EQ(ayuda::ejecuta_en_proceso(configuracion_tolvik(), dir, "", {"3"}).codigo, 0);
    const std::map<std::string, std::string> antes = ayuda::lee_resultados(dir);
    ayuda::averia(dir / c.fichero, c.tipo);

    const ayuda::Resultado r =
        c.parvane ? ayuda::ejecuta_en_proceso(configuracion_parvane(), dir, "1\n2\n", {"4"})
                  : ayuda::ejecuta_en_proceso(configuracion_tolvik(), dir, "", {"4"});

    EXPECT_EQ(r.codigo, 1);
    // A result file is checked before anything is appended; a per-run file fails as it is
    // written.
    EXPECT_EQ(r.error, c.parvane
                           ? "Error: no se puede escribir el fichero " + c.fichero + "\n"
                           : "Error: el fichero " + c.fichero + " no es un fichero regular\n");
    for (const std::string &f : ficheros_resultado()) {
        if (f != c.fichero) {
            EXPECT_EQ(lee_fichero(dir / f), antes.at(f)) << f << " cambio";
        }
    }
    comprueba_averia_intacta(dir / c.fichero, c.tipo);
}

INSTANTIATE_TEST_SUITE_P(Averias, FicheroAveriado, ::testing::ValuesIn(casos_averia()),
                         [](const ::testing::TestParamInfo<CasoAveria> &info) {
                             std::string n =
                                 info.param.fichero.substr(0, info.param.fichero.size() - 4) + "_" +
                                 nombre_averia(info.param.tipo);
                             return (info.param.parvane ? "parvane_" : "tolvik_") + n;
                         });

// The same run appends whole records once the fault is gone: the cut-back files take the next
// record right after the earlier one.
TEST(FicheroAveriado, TrasLaAveriaElSiguienteRegistroSigueAlPrevio) {
    const std::string previo = "registro previo\n\n";
    const fs::path dir = ayuda::copia_ejemplo();
    for (const std::string &r : ficheros_resultado())
        ayuda::escribe_fichero(dir / r, previo);
    ayuda::averia(dir / "TestChiCuadrado.txt", Averia::directorio);
    ASSERT_EQ(ayuda::ejecuta_en_proceso(configuracion_tolvik(), dir, "", {"5"}).codigo, 1);
    fs::remove(dir / "TestChiCuadrado.txt");
    ayuda::escribe_fichero(dir / "TestChiCuadrado.txt", previo);
    ASSERT_EQ(ayuda::ejecuta_en_proceso(configuracion_tolvik(), dir, "", {"5"}).codigo, 0);

    const fs::path limpio = ayuda::copia_ejemplo(".limpio");
    ASSERT_EQ(ayuda::ejecuta_en_proceso(configuracion_tolvik(), limpio, "", {"5"}).codigo, 0);
    for (const std::string &f : ficheros_resultado())
        EXPECT_EQ(lee_fichero(dir / f), previo + lee_fichero(limpio / f)) << f;
}

// --- Interrupted runs -------------------------------------------------------------------------

struct Proceso {
    pid_t pid = -1;
    int32_t semilla = 0;
};

// Starts tolvik in dir with the given seed; output to /dev/null; default signal handling. pid -1,
// and a failure recorded, when no process could be made.
Proceso lanza_tolvik(const fs::path &dir, int32_t semilla) {
    const std::string argumento = std::to_string(semilla);
    const pid_t pid = ::fork();
    if (pid < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    if (pid == 0) {
        sigset_t vacio;
        sigemptyset(&vacio);
        ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            std::signal(s, SIG_DFL);
        const int nulo = ::open("/dev/null", O_WRONLY);
        if (::chdir(dir.c_str()) != 0 || nulo < 0 || ::dup2(nulo, 1) < 0)
            ::_exit(126);
        ::execl(BIN_TOLVIK, "tolvik", argumento.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return {pid, semilla};
}

// Waits for the process; the exit code, or 128 + the signal that ended it; -1 when there is no
// process to wait for.
int espera(const Proceso &p) {
    if (p.pid <= 0)
        return -1;
    int estado = 0;
    pid_t r;
    while ((r = ::waitpid(p.pid, &estado, 0)) < 0 && errno == EINTR) {
    }
    if (r != p.pid) {
        ADD_FAILURE() << "waitpid " << p.pid << ": " << std::strerror(errno);
        return -1;
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

// True when every process was started; otherwise waits for those that were, leaving none behind.
bool todos_lanzados(const std::vector<Proceso> &ps) {
    if (std::all_of(ps.begin(), ps.end(), [](const Proceso &p) { return p.pid > 0; }))
        return true;
    for (const Proceso &p : ps)
        espera(p);
    return false;
}

fs::path red_generada(const fs::path &dir, int lados) {
    fs::create_directories(dir);
    ayuda::genera_red(dir, lados);
    return dir;
}

void copia_entradas(const fs::path &de, const fs::path &a) {
    fs::create_directories(a);
    for (const std::string &f : ayuda::ficheros_entrada())
        fs::copy_file(de / f, a / f, fs::copy_options::overwrite_existing);
}

// Runs seeds [desde, hasta] alone, each in its own directory, 8 at a time, and keeps their
// records as references.
void calcula_referencias(const fs::path &base, const fs::path &red, int32_t desde, int32_t hasta,
                         std::map<int32_t, ayuda::RegistroEjecucion> &referencia) {
    for (int32_t inicio = desde; inicio <= hasta; inicio += 8) {
        std::vector<Proceso> ps;
        for (int32_t s = inicio; s < inicio + 8 && s <= hasta; ++s) {
            copia_entradas(red, base / ("ref" + std::to_string(s)));
            ps.push_back(lanza_tolvik(base / ("ref" + std::to_string(s)), s));
        }
        ASSERT_TRUE(todos_lanzados(ps));
        std::vector<int> codigos;
        for (const Proceso &p : ps)
            codigos.push_back(espera(p));
        for (std::size_t k = 0; k < ps.size(); ++k) {
            ASSERT_EQ(codigos[k], 0) << "semilla " << ps[k].semilla;
            std::vector<ayuda::RegistroEjecucion> r;
            ASSERT_TRUE(ayuda::lee_registros(base / ("ref" + std::to_string(ps[k].semilla)), r));
            ASSERT_EQ(r.size(), 1u);
            referencia[ps[k].semilla] = r[0];
        }
    }
}

TEST(EjecucionesInterrumpidas, SoloQuedanRegistrosEnterosYAlineados) {
    constexpr int rondas_minimas = 3;
    constexpr int rondas_maximas = 12;
    constexpr int por_ronda = 9; // one interrupted at least, and 8 others running beside it
    const fs::path base = ayuda::directorio_limpio();
#if defined(__SANITIZE_ADDRESS__)
    const int lados = 200; // runs under the sanitizers are several times slower
#else
    const int lados = 400;
#endif
    const fs::path red = red_generada(base / "red", lados);

    // A first batch of references gives the time of a run when 8 share the machine.
    std::map<int32_t, ayuda::RegistroEjecucion> referencia;
    const auto t_inicio = std::chrono::steady_clock::now();
    calcula_referencias(base, red, 1, 8, referencia);
    if (HasFatalFailure())
        return;
    auto duracion = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t_inicio);

    const unsigned semilla_azar = std::random_device{}();
    SCOPED_TRACE("semilla del azar " + std::to_string(semilla_azar));
    std::mt19937 azar(semilla_azar);
    const fs::path comun = base / "comun";
    copia_entradas(red, comun);

    // The machine's load can change between rounds: each round takes its moments from the
    // length of the round before, and rounds go on until some run has been interrupted.
    std::set<int32_t> terminadas, interrumpidas;
    int ronda = 0;
    for (; ronda < rondas_minimas || (interrumpidas.empty() && ronda < rondas_maximas); ++ronda) {
        std::vector<Proceso> ps;
        const std::size_t antes = interrumpidas.size();
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < por_ronda; ++k)
            ps.push_back(lanza_tolvik(comun, ronda * por_ronda + k + 1));
        ASSERT_TRUE(todos_lanzados(ps));
        // Interrupt 3 or 4 of them at moments spread from early in a run to past its end,
        // where the records are appended.
        std::vector<std::size_t> orden(ps.size());
        for (std::size_t k = 0; k < orden.size(); ++k)
            orden[k] = k;
        std::shuffle(orden.begin(), orden.end(), azar);
        const std::size_t n_interrumpidas = 3 + azar() % 2;
        std::vector<std::pair<std::chrono::milliseconds, std::size_t>> momentos;
        std::uniform_int_distribution<long> momento(duracion.count() / 10,
                                                    duracion.count() * 3 / 2);
        for (std::size_t k = 0; k < n_interrumpidas; ++k)
            momentos.push_back({std::chrono::milliseconds(momento(azar)), orden[k]});
        std::sort(momentos.begin(), momentos.end());
        for (const auto &[cuando, k] : momentos) {
            std::this_thread::sleep_until(t0 + cuando);
            if (ps[k].pid > 0)
                ::kill(ps[k].pid, azar() % 2 ? SIGINT : SIGTERM);
        }
        for (const Proceso &p : ps) {
            const int codigo = espera(p);
            if (codigo == 0)
                terminadas.insert(p.semilla);
            else if (codigo == 128 + SIGINT || codigo == 128 + SIGTERM)
                interrumpidas.insert(p.semilla);
            else
                ADD_FAILURE() << "semilla " << p.semilla << " acabo con " << codigo;
        }
        // The next round's moments follow this round's length; after a round whose
        // interrupts all came too late, earlier still.
        duracion = std::max(std::chrono::milliseconds(10),
                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - t0));
        if (interrumpidas.size() == antes)
            duracion /= 2;
    }
    EXPECT_FALSE(interrumpidas.empty())
        << "ninguna ejecucion llego a interrumpirse en " << ronda << " rondas";

    calcula_referencias(base, red, 9, ronda * por_ronda, referencia);
    if (HasFatalFailure())
        return;
    std::vector<ayuda::RegistroEjecucion> registros;
    ASSERT_TRUE(ayuda::lee_registros(comun, registros))
        << "los cinco ficheros no se dividen en registros enteros y en igual numero";
    std::set<int32_t> vistas;
    for (std::size_t k = 0; k < registros.size(); ++k) {
        int32_t de = 0;
        for (const auto &[s, r] : referencia)
            if (r == registros[k])
                de = s;
        ASSERT_NE(de, 0) << "el registro " << k
                         << " no es el de ninguna semilla en los cinco ficheros a la vez";
        EXPECT_TRUE(vistas.insert(de).second) << "la semilla " << de << " aparece dos veces";
        EXPECT_TRUE(terminadas.count(de) || interrumpidas.count(de));
    }
    for (int32_t s : terminadas)
        EXPECT_TRUE(vistas.count(s)) << "falta el registro de la semilla " << s;
}

} // namespace
