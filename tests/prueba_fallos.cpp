// Faults around the output files, and runs interrupted while others append in the same
// directory: a run that fails or is killed never leaves part of a record behind.
#include "ayuda_ejecucion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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
using ayuda::ficheros_resultado;
using ayuda::lee_fichero;

const std::string previo = "registro previo\n";

enum class Averia { directorio, disco_lleno };

const char *nombre_averia(Averia a) {
    return a == Averia::directorio ? "directorio" : "dev_full";
}

// Puts the fault in place of the file: a directory, or a link to /dev/full.
void averia(const fs::path &ruta, Averia a) {
    fs::remove(ruta);
    if (a == Averia::directorio)
        fs::create_directory(ruta);
    else
        fs::create_symlink("/dev/full", ruta);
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
    bool parvane; // per-run matrix files are written only with the parvane configuration
};

std::vector<CasoAveria> casos_averia() {
    std::vector<CasoAveria> casos;
    for (Averia a : {Averia::directorio, Averia::disco_lleno}) {
        for (const std::string &f : ficheros_resultado())
            casos.push_back({f, a, false});
        // The first, a middle and the last of the per-run files.
        for (const char *f : {"Matriz_A.txt", "Matriz_Ninv.txt", "Matriz_VAR_COVAR.txt",
                              "Coord_aprox.txt", "Angulo_elipse.txt"})
            casos.push_back({f, a, true});
    }
    return casos;
}

void PrintTo(const CasoAveria &c, std::ostream *os) {
    *os << c.fichero << " (" << nombre_averia(c.tipo) << ")";
}

class FicheroAveriado : public ::testing::TestWithParam<CasoAveria> {};

TEST_P(FicheroAveriado, FallaConMensajeSinRegistroParcial) {
    const CasoAveria &c = GetParam();
    if (c.tipo == Averia::disco_lleno && !fs::exists("/dev/full"))
        GTEST_SKIP() << "no hay /dev/full";
    const fs::path dir = ayuda::copia_ejemplo();
    for (const std::string &r : ficheros_resultado())
        ayuda::escribe_fichero(dir / r, previo);
    averia(dir / c.fichero, c.tipo);

    const ayuda::Resultado r =
        c.parvane ? ayuda::ejecuta_en_proceso(configuracion_parvane(), dir, "1\n2\n", {"5"})
                  : ayuda::ejecuta_en_proceso(configuracion_tolvik(), dir, "", {"5"});

    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.error, "Error: no se puede escribir el fichero " + c.fichero + "\n");
    for (const std::string &f : ficheros_resultado()) {
        if (f != c.fichero) {
            EXPECT_EQ(lee_fichero(dir / f), previo) << f << " conserva parte de un registro";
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
    const fs::path dir = ayuda::copia_ejemplo();
    for (const std::string &r : ficheros_resultado())
        ayuda::escribe_fichero(dir / r, previo);
    averia(dir / "TestChiCuadrado.txt", Averia::directorio);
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

struct Registro {
    std::string bloque_a, bloque_d, sigma, aceptada, chi;
    bool operator==(const Registro &) const = default;
};

// The records of the five files of a directory, in file order; false when some file does not
// split into whole records or the five files hold different numbers of them.
bool lee_registros(const fs::path &dir, std::vector<Registro> &registros) {
    auto bloques = [](const std::string &texto, std::vector<std::string> &salida) {
        std::size_t inicio = 0;
        while (inicio < texto.size()) {
            const std::size_t fin = texto.find("\n\n", inicio);
            if (fin == std::string::npos)
                return false;
            salida.push_back(texto.substr(inicio, fin + 2 - inicio));
            inicio = fin + 2;
        }
        return true;
    };
    auto lineas = [](const std::string &texto, std::vector<std::string> &salida) {
        std::size_t inicio = 0;
        while (inicio < texto.size()) {
            const std::size_t fin = texto.find('\n', inicio);
            if (fin == std::string::npos)
                return false;
            salida.push_back(texto.substr(inicio, fin + 1 - inicio));
            inicio = fin + 1;
        }
        return true;
    };
    auto texto = [&](const char *f) {
        return fs::exists(dir / f) ? lee_fichero(dir / f) : std::string();
    };
    std::vector<std::string> a, d, s, ac, chi;
    if (!bloques(texto("Matriz_R_a.txt"), a) || !bloques(texto("Matriz_R_d.txt"), d) ||
        !lineas(texto("Sigma.txt"), s) || !lineas(texto("Aceptada_denegada_angulos.txt"), ac) ||
        !lineas(texto("TestChiCuadrado.txt"), chi))
        return false;
    if (d.size() != a.size() || s.size() != a.size() || ac.size() != a.size() ||
        chi.size() != a.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        registros.push_back({a[k], d[k], s[k], ac[k], chi[k]});
    return true;
}

struct Proceso {
    pid_t pid = -1;
    int32_t semilla = 0;
};

// Starts tolvik in dir with the given seed; output to /dev/null; default signal handling.
Proceso lanza_tolvik(const fs::path &dir, int32_t semilla) {
    const std::string argumento = std::to_string(semilla);
    const pid_t pid = ::fork();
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

// Waits for the process; the exit code, or 128 + the signal that ended it.
int espera(const Proceso &p) {
    int estado = 0;
    while (::waitpid(p.pid, &estado, 0) < 0) {
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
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
                         std::map<int32_t, Registro> &referencia) {
    for (int32_t inicio = desde; inicio <= hasta; inicio += 8) {
        std::vector<Proceso> ps;
        for (int32_t s = inicio; s < inicio + 8 && s <= hasta; ++s) {
            copia_entradas(red, base / ("ref" + std::to_string(s)));
            ps.push_back(lanza_tolvik(base / ("ref" + std::to_string(s)), s));
        }
        for (const Proceso &p : ps) {
            ASSERT_EQ(espera(p), 0) << "semilla " << p.semilla;
            std::vector<Registro> r;
            ASSERT_TRUE(lee_registros(base / ("ref" + std::to_string(p.semilla)), r));
            ASSERT_EQ(r.size(), 1u);
            referencia[p.semilla] = r[0];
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
    std::map<int32_t, Registro> referencia;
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
    std::vector<Registro> registros;
    ASSERT_TRUE(lee_registros(comun, registros))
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
