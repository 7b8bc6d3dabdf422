// The two programs as processes: parvane's dialogue, files and idle end; tolvik's fixed choices,
// its records, its exit codes, and series of runs sharing one directory.
#include "ayuda_ejecucion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ayuda::banner;
using ayuda::contenido;
using ayuda::ficheros_entrada;
using ayuda::ficheros_por_ejecucion;
using ayuda::menus;

// "t= " and seconds with six decimals, the last three 0 (millisecond resolution), then "\n".
bool linea_de_tiempo(const std::string &l) {
    const std::size_t punto = l.find('.');
    if (l.rfind("t= ", 0) != 0 || punto == std::string::npos || punto == 3 ||
        l.size() != punto + 8 || l.back() != '\n' || l.compare(punto + 4, 3, "000") != 0)
        return false;
    for (std::size_t i = 3; i + 1 < l.size(); ++i)
        if (i != punto && (l[i] < '0' || l[i] > '9'))
            return false;
    return true;
}

// Splits a console output into what precedes the ring report, the report, and the elapsed-time
// line, which must close the output and have millisecond resolution.
struct Salida {
    std::string antes, informe, tiempo;
};

Salida parte(const std::string &texto) {
    Salida s;
    const std::size_t inicio = texto.find("********* Anillo: 1 ");
    const std::size_t t = texto.rfind("t= ");
    if (inicio == std::string::npos || t == std::string::npos || t < inicio) {
        ADD_FAILURE() << "no report or no time line in:\n" << texto;
        return s;
    }
    s.antes = texto.substr(0, inicio);
    s.informe = texto.substr(inicio, t - inicio);
    s.tiempo = texto.substr(t);
    EXPECT_TRUE(linea_de_tiempo(s.tiempo)) << s.tiempo;
    return s;
}

struct Fin {
    int codigo;
    std::string salida, error;
};

// A complete tolvik process in dir, standard input from the given text.
Fin tolvik(const fs::path &dir, const std::string &semilla, const std::string &entrada = "") {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path trabajo = fs::path(DIR_TEMPORAL) / (std::string(info->test_suite_name()) + "." +
                                                       info->name() + "_consola");
    fs::create_directories(trabajo);
    ayuda::escribe_fichero(trabajo / "entrada", entrada);
    std::vector<std::string> argv{BIN_TOLVIK};
    if (!semilla.empty())
        argv.push_back(semilla);
    ayuda::Proceso p(dir, argv, trabajo / "entrada", trabajo / "salida", trabajo / "error");
    EXPECT_TRUE(p.espera(60s)) << "tolvik did not end";
    Fin f{-1, ayuda::lee_fichero(trabajo / "salida"), ayuda::lee_fichero(trabajo / "error")};
    if (p.terminado && WIFEXITED(p.estado))
        f.codigo = WEXITSTATUS(p.estado);
    return f;
}

// A parvane process answering its menus; returns once its last record is appended and the
// process, still running, is handed back.
std::unique_ptr<ayuda::Proceso> parvane(const fs::path &dir, const std::string &semilla,
                                        const std::string &respuestas, const fs::path &salida) {
    const fs::path entrada = salida.string() + ".entrada";
    ayuda::escribe_fichero(entrada, respuestas);
    auto p = std::make_unique<ayuda::Proceso>(dir, std::vector<std::string>{BIN_PARVANE, semilla},
                                              entrada, salida, salida.string() + ".error");
    if (p->pid <= 0)
        return p; // the failure is recorded
    const bool terminada = ayuda::espera_hasta(
        [&] {
            return ayuda::lee_fichero(dir / "TestChiCuadrado.txt").find('\n') !=
                       std::string::npos &&
                   ayuda::lee_fichero(salida).find("t= ") != std::string::npos;
        },
        60s);
    EXPECT_TRUE(terminada) << "parvane did not reach its end";
    return p;
}

// parvane run as a process: banner, both menus, the ring report and the time line on the
// console, every file written, and then it stays, sleeping and using no processor time, until
// it is ended from outside.
TEST(Parvane, ProcesoCompletoYEsperaOcioso) {
    const fs::path dir = ayuda::copia_ejemplo();
    const fs::path salida = ayuda::directorio_limpio("_parvane") / "salida";
    auto p = parvane(dir, "7", "1\n2\n", salida);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(p->vivo()) << "parvane ended by itself";

    const Salida s = parte(ayuda::lee_fichero(salida));
    EXPECT_EQ(s.antes, banner + menus);
    EXPECT_EQ(ayuda::lee_fichero(salida.string() + ".error"), "");
    std::set<std::string> esperado(ficheros_entrada().begin(), ficheros_entrada().end());
    esperado.insert(ficheros_por_ejecucion().begin(), ficheros_por_ejecucion().end());
    esperado.insert(ayuda::ficheros_resultado().begin(), ayuda::ficheros_resultado().end());
    EXPECT_EQ(contenido(dir), esperado);
    for (const std::string &f : ficheros_por_ejecucion())
        EXPECT_FALSE(ayuda::lee_fichero(dir / f).empty()) << f;
    EXPECT_EQ(ayuda::lee_registros(dir).size(), 1u);

    // Idle: a busy loop would add about one hundred clock ticks per second; one tick is
    // allowed for the accounting boundary.
    const long antes = p->tiempo_cpu();
    ASSERT_GE(antes, 0);
    std::this_thread::sleep_for(1s);
    const long despues = p->tiempo_cpu();
    EXPECT_LE(despues - antes, 1);
    EXPECT_TRUE(p->vivo());
    const std::string stat = ayuda::lee_fichero("/proc/" + std::to_string(p->pid) + "/stat");
    EXPECT_NE(stat.find(") S "), std::string::npos) << stat;

    p->senala(SIGTERM);
    EXPECT_TRUE(p->espera(10s));
    EXPECT_TRUE(WIFSIGNALED(p->estado));
}

// The elapsed time counts from the clock start after the menus: answers that arrive 1.5 s late
// do not show in it (the run itself takes well under the 1.25 s allowed).
TEST(Parvane, TiempoSinLosMenus) {
    const fs::path dir = ayuda::copia_ejemplo();
    const fs::path trabajo = ayuda::directorio_limpio("_consola");
    const fs::path tuberia = trabajo / "respuestas";
    ASSERT_EQ(::mkfifo(tuberia.c_str(), 0600), 0);
    ayuda::Proceso p(dir, {BIN_PARVANE, "3"}, tuberia, trabajo / "salida", trabajo / "error");
    ASSERT_GT(p.pid, 0); // with no reader the open below would never return
    const int fd = ::open(tuberia.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(::write(fd, "1\n2\n", 4), 4);
    ::close(fd);
    ASSERT_TRUE(ayuda::espera_hasta(
        [&] { return ayuda::lee_fichero(trabajo / "salida").find("t= ") != std::string::npos; },
        60s));
    std::this_thread::sleep_for(50ms);
    const Salida s = parte(ayuda::lee_fichero(trabajo / "salida"));
    ASSERT_GT(s.tiempo.size(), 3u);
    const double segundos = std::stod(s.tiempo.substr(3));
    EXPECT_GE(segundos, 0.0);
    EXPECT_LT(segundos, 1.25) << "the wait at the menus was counted";
}

// tolvik prints the banner, the ring report and the time line, nothing else; a parvane run with
// the same seed answering 1 and 2 prints the same report after its menus and appends the same
// five records.
TEST(Tolvik, IgualQueParvaneEnModoTestConWgs84) {
    for (const char *semilla : {"7", "123"}) {
        SCOPED_TRACE(semilla);
        const fs::path dir_t = ayuda::copia_ejemplo(std::string("_t") + semilla);
        const fs::path dir_p = ayuda::copia_ejemplo(std::string("_p") + semilla);
        const Fin t = tolvik(dir_t, semilla);
        EXPECT_EQ(t.codigo, 0);
        EXPECT_EQ(t.error, "");
        const Salida st = parte(t.salida);
        EXPECT_EQ(st.antes, banner);

        const fs::path salida = ayuda::directorio_limpio(std::string("_c") + semilla) / "salida";
        auto p = parvane(dir_p, semilla, "1\n2\n", salida);
        const Salida sp = parte(ayuda::lee_fichero(salida));
        EXPECT_EQ(sp.antes, banner + menus);
        EXPECT_EQ(sp.informe, st.informe);
        EXPECT_EQ(ayuda::lee_resultados(dir_p), ayuda::lee_resultados(dir_t));
        EXPECT_EQ(ayuda::lee_registros(dir_t).size(), 1u);
    }
}

// The seed alone decides the records: same seed, same records (also without an argument, seed
// 2); another seed, other records; text on standard input changes nothing.
TEST(Tolvik, LaSemillaDecideYLaEntradaNoCuenta) {
    struct Caso {
        const char *nombre;
        const char *semilla;
        const char *entrada;
        const char *igual_que; // the reference run it must match; nullptr: a reference itself
    };
    const Caso casos[] = {
        {"semilla_5", "5", "", nullptr},
        {"semilla_2", "2", "", nullptr},
        {"semilla_6", "6", "", nullptr},
        {"semilla_5_otra_vez", "5", "", "semilla_5"},
        {"semilla_5_con_respuestas", "5", "0\n3\n6378388\n297\n", "semilla_5"},
        {"semilla_5_con_texto", "5", "abc\n1 1\n", "semilla_5"},
        {"sin_argumento", "", "0\n1\n", "semilla_2"},
    };
    std::map<std::string, std::map<std::string, std::string>> resultados;
    std::map<std::string, std::string> informes;
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const fs::path dir = ayuda::copia_ejemplo(std::string("_") + caso.nombre);
        const Fin f = tolvik(dir, caso.semilla, caso.entrada);
        EXPECT_EQ(f.codigo, 0);
        EXPECT_EQ(f.error, "");
        resultados[caso.nombre] = ayuda::lee_resultados(dir);
        informes[caso.nombre] = parte(f.salida).informe;
    }
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        if (caso.igual_que != nullptr) {
            EXPECT_EQ(resultados.at(caso.nombre), resultados.at(caso.igual_que));
            EXPECT_EQ(informes.at(caso.nombre), informes.at(caso.igual_que));
        } else if (&caso != &casos[0]) {
            // Every other reference differs from the first. The decision and the statistic take
            // few values and may well coincide.
            for (const char *f : {"Matriz_R_a.txt", "Matriz_R_d.txt", "Sigma.txt"})
                EXPECT_NE(resultados.at(caso.nombre).at(f), resultados.at(casos[0].nombre).at(f))
                    << f;
            EXPECT_NE(informes.at(caso.nombre), informes.at(casos[0].nombre));
        }
    }
}

// tolvik never opens a per-run file: in a fresh directory it adds only the five result files,
// and the files a parvane run left stay as they were, contents and times; after k runs each
// result file holds k records.
TEST(Tolvik, SoloLosCincoFicherosDeResultados) {
    const fs::path dir = ayuda::copia_ejemplo();
    const Fin primero = tolvik(dir, "31");
    EXPECT_EQ(primero.codigo, 0);
    std::set<std::string> esperado(ficheros_entrada().begin(), ficheros_entrada().end());
    esperado.insert(ayuda::ficheros_resultado().begin(), ayuda::ficheros_resultado().end());
    EXPECT_EQ(contenido(dir), esperado);

    auto previa = ayuda::corre(configuracion_parvane(), dir, "0\n1\n");
    ASSERT_EQ(previa->codigo, 0) << previa->error.str();
    std::map<std::string, std::pair<std::string, fs::file_time_type>> dejados;
    for (const std::string &f : ficheros_por_ejecucion())
        dejados[f] = {ayuda::lee_fichero(dir / f), fs::last_write_time(dir / f)};
    std::this_thread::sleep_for(20ms);
    for (const char *semilla : {"32", "33"}) {
        const Fin f = tolvik(dir, semilla);
        EXPECT_EQ(f.codigo, 0);
    }
    for (const std::string &f : ficheros_por_ejecucion()) {
        EXPECT_EQ(ayuda::lee_fichero(dir / f), dejados[f].first) << f;
        EXPECT_EQ(fs::last_write_time(dir / f), dejados[f].second) << f;
    }
    // One tolvik run, one parvane run, two more tolvik runs.
    const std::vector<ayuda::RegistroEjecucion> registros = ayuda::lee_registros(dir);
    EXPECT_EQ(registros.size(), 4u);
    for (const char *f : {"Sigma.txt", "Aceptada_denegada_angulos.txt", "TestChiCuadrado.txt"})
        EXPECT_EQ(ayuda::lineas(ayuda::lee_fichero(dir / f)).size(), 4u) << f;
}

// tolvik runs that cannot finish: a message on the error stream, exit code 1, and not one byte
// added to the result files.
TEST(Tolvik, FallosSinAnotarNada) {
    struct Caso {
        const char *nombre;
        const char *roto; // a result file made unwritable, or an input file removed
        std::optional<ayuda::Averia> averia; // none: removed
        const char *mensaje;
    };
    const Caso casos[] = {
        {"sigma_lleno", "Sigma.txt", ayuda::Averia::disco_lleno,
         "Error: el fichero Sigma.txt no es un fichero regular\n"},
        {"r_a_directorio", "Matriz_R_a.txt", ayuda::Averia::directorio,
         "Error: el fichero Matriz_R_a.txt no es un fichero regular\n"},
        {"estadistico_lleno", "TestChiCuadrado.txt", ayuda::Averia::disco_lleno,
         "Error: el fichero TestChiCuadrado.txt no es un fichero regular\n"},
        {"sin_observaciones", "Modelo_sintetico.txt", std::nullopt,
         "Error: no se puede abrir el fichero Modelo_sintetico.txt\n"},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const fs::path dir = ayuda::copia_ejemplo(std::string("_") + caso.nombre);
        ASSERT_EQ(tolvik(dir, "1").codigo, 0);
        if (caso.averia)
            ayuda::averia(dir / caso.roto, *caso.averia);
        else
            fs::remove(dir / caso.roto);
        std::map<std::string, std::string> antes;
        for (const std::string &f : ayuda::ficheros_resultado())
            if (f != caso.roto)
                antes[f] = ayuda::lee_fichero(dir / f);
        const Fin f = tolvik(dir, "2");
        EXPECT_EQ(f.codigo, 1);
        EXPECT_EQ(f.error, caso.mensaje);
        for (const auto &[fichero, texto] : antes)
            EXPECT_EQ(ayuda::lee_fichero(dir / fichero), texto) << fichero;
    }
}

// The record of every seed 1..200 run alone, each in a directory of its own, found by its
// direction residual block (which differs from seed to seed).
const std::map<std::string, std::pair<int32_t, ayuda::RegistroEjecucion>> &referencia() {
    static const auto r = [] {
        std::map<std::string, std::pair<int32_t, ayuda::RegistroEjecucion>> m;
        const fs::path base = ayuda::directorio_limpio("_referencia");
        for (int32_t semilla = 1; semilla <= 200; ++semilla) {
            const fs::path dir = base / std::to_string(semilla);
            fs::create_directories(dir);
            for (const std::string &f : ficheros_entrada())
                fs::copy_file(fs::path(DIR_EJEMPLO) / f, dir / f);
            auto c = ayuda::corre(configuracion_tolvik(), dir, "", {std::to_string(semilla)});
            EXPECT_EQ(c->codigo, 0) << semilla;
            const std::vector<ayuda::RegistroEjecucion> un = ayuda::lee_registros(dir);
            EXPECT_EQ(un.size(), 1u) << semilla;
            if (un.size() == 1)
                m[un[0].r_a] = {semilla, un[0]};
        }
        EXPECT_EQ(m.size(), 200u) << "two seeds with the same residual block";
        return m;
    }();
    return r;
}

// The records of a directory shared by concurrent runs: every record must be, in all five
// files, the record of one seed run alone, and each seed of the series must appear once.
void comprueba_alineados(const fs::path &dir, const std::set<int32_t> &semillas) {
    const auto &ref = referencia();
    const std::vector<ayuda::RegistroEjecucion> registros = ayuda::lee_registros(dir);
    EXPECT_EQ(registros.size(), semillas.size());
    std::multiset<int32_t> vistas;
    for (std::size_t k = 0; k < registros.size(); ++k) {
        const auto it = ref.find(registros[k].r_a);
        if (it == ref.end()) {
            ADD_FAILURE() << "record " << k << ": direction block of no seed";
            continue;
        }
        vistas.insert(it->second.first);
        EXPECT_EQ(registros[k], it->second.second)
            << "record " << k << " mixes runs (seed " << it->second.first << ")";
    }
    EXPECT_EQ(std::set<int32_t>(vistas.begin(), vistas.end()), semillas);
    EXPECT_EQ(vistas.size(), semillas.size());
}

// Eight tolvik processes started at once in one directory, several times over: every line and
// block k of the five files belongs to the same run.
TEST(Tolvik, OchoALaVezEnUnDirectorio) {
    const fs::path dir = ayuda::copia_ejemplo();
    std::set<int32_t> semillas;
    for (int32_t ronda = 0; ronda < 4; ++ronda) {
        std::string orden;
        for (int32_t i = 1; i <= 8; ++i) {
            const int32_t semilla = ronda * 8 + i;
            semillas.insert(semilla);
            orden += std::string("'") + BIN_TOLVIK + "' " + std::to_string(semilla) +
                     " >/dev/null 2>>errores.log & ";
        }
        ASSERT_EQ(ayuda::sistema(dir, "{ " + orden + "wait; }"), 0);
    }
    EXPECT_EQ(ayuda::lee_fichero(dir / "errores.log"), "");
    comprueba_alineados(dir, semillas);
}

// A Monte Carlo series: seeds 1 to 200, eight processes at a time through xargs, all in one
// directory, leave 200 aligned records, each equal to its seed's record run alone.
TEST(Tolvik, SerieDeDoscientasSemillasConXargs) {
    const fs::path dir = ayuda::copia_ejemplo();
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_EQ(ayuda::sistema(dir, std::string("seq 1 200 | xargs -P 8 -n 1 '") + BIN_TOLVIK +
                                      "' >/dev/null 2>errores.log"),
              0);
    const auto duracion = std::chrono::steady_clock::now() - inicio;
    std::printf("200 runs: %.2f s\n", std::chrono::duration<double>(duracion).count());
    EXPECT_EQ(ayuda::lee_fichero(dir / "errores.log"), "");
    std::set<int32_t> semillas;
    for (int32_t s = 1; s <= 200; ++s)
        semillas.insert(s);
    comprueba_alineados(dir, semillas);
}

} // namespace
