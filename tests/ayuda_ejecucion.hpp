// Helpers shared by the tests: scratch working directories, in-process runs with scripted console
// input, runs of the programs as processes, the console texts of the start of a run, and small
// matrix and number helpers.
#pragma once

#include "ejecucion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ayuda {

namespace fs = std::filesystem;

inline std::string lee_fichero(const fs::path &ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void escribe_fichero(const fs::path &ruta, const std::string &texto) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << texto;
}

// A fresh scratch directory under the build tree, named after the running test.
inline fs::path directorio_limpio(const std::string &sufijo = "") {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nombre = std::string(info->test_suite_name()) + "." + info->name() + sufijo;
    for (char &c : nombre)
        if (c == '/')
            c = '_';
    const fs::path dir = fs::path(DIR_TEMPORAL) / nombre;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The three input files a run reads.
inline const std::vector<std::string> &ficheros_entrada() {
    static const std::vector<std::string> f = {
        "CARACTERISTICAS_ESTACION.txt", "COORDENADAS_MODELO_SINTETICO.txt", "Modelo_sintetico.txt"};
    return f;
}

// A scratch directory holding a copy of the bundled example network.
inline fs::path copia_ejemplo(const std::string &sufijo = "") {
    const fs::path dir = directorio_limpio(sufijo);
    for (const std::string &f : ficheros_entrada())
        fs::copy_file(fs::path(DIR_EJEMPLO) / f, dir / f);
    return dir;
}

// The names in a directory.
inline std::set<std::string> contenido(const fs::path &dir) {
    std::set<std::string> nombres;
    for (const auto &e : fs::directory_iterator(dir))
        nombres.insert(e.path().filename().string());
    return nombres;
}

// Every line of text given the CRLF line end.
inline std::string con_crlf(const std::string &texto) {
    std::string r;
    for (char c : texto) {
        if (c == '\n')
            r += '\r';
        r += c;
    }
    return r;
}

// Every LF line end turned into a lone CR, as classic Mac OS wrote them.
inline std::string con_cr(std::string texto) {
    std::replace(texto.begin(), texto.end(), '\n', '\r');
    return texto;
}

enum class Utf16 { le_con_marca, be_con_marca, le_sin_marca };

// A text of ASCII characters in UTF-16, each character two bytes, after the byte-order mark when
// it has one.
inline std::string en_utf16(const std::string &texto, Utf16 forma) {
    std::string r = forma == Utf16::le_con_marca   ? "\xFF\xFE"
                    : forma == Utf16::be_con_marca ? "\xFE\xFF"
                                                   : "";
    for (char c : texto) {
        if (forma == Utf16::be_con_marca)
            r += '\0';
        r += c;
        if (forma != Utf16::be_con_marca)
            r += '\0';
    }
    return r;
}

// What a parvane run prints before its first answer, and the two menus it asks.
inline const std::string banner = "CALCULO DE COORDENADAS APROXIMADAS\n\n\n";
inline const std::string menu_modo =
    "\nElige el modelo a utilizar: \n\n0) Modo Real \n1) Modo Test \n";
inline const std::string menu_elipsoide =
    "ELIGE ELIPSOIDE A UTILIZAR: \n\n1) Elipsoide Internacional \n"
    "2) Elipsoide WGS84 \n3) Otro elipsoide \n";
inline const std::string menus = menu_modo + menu_elipsoide;

struct Resultado {
    int codigo = 0;
    std::string salida;
    std::string error;
};

// The five result files a run appends to.
inline const std::vector<std::string> &ficheros_resultado() {
    static const std::vector<std::string> f = {"Matriz_R_a.txt", "Matriz_R_d.txt", "Sigma.txt",
                                               "Aceptada_denegada_angulos.txt",
                                               "TestChiCuadrado.txt"};
    return f;
}

// The twenty per-run files parvane writes; tolvik writes none of them.
inline const std::vector<std::string> &ficheros_por_ejecucion() {
    static const std::vector<std::string> f = {
        "Matriz_A.txt",          "Matriz_AT.txt",        "Matriz_P.txt",    "Matriz_U.txt",
        "Matriz_AUX.txt",        "Matriz_N.txt",         "Matriz_Ninv.txt", "Matriz_AUX2.txt",
        "Matriz_X.txt",          "Matriz_AUX3.txt",      "Matriz_RT.txt",   "Matriz_AUX4.txt",
        "Matriz_AUXILIAR.txt",   "Matriz_VAR_COVAR.txt", "Coord_aprox.txt", "Coord_finales.txt",
        "Errores_asociados.txt", "Ejes_A.txt",           "Ejes_B.txt",      "Angulo_elipse.txt"};
    return f;
}

enum class Averia { directorio, disco_lleno };

// Makes a file unwritable: a directory in its place (it cannot be opened), or a link to
// /dev/full (its data cannot be flushed, which shows at the close).
inline void averia(const fs::path &ruta, Averia tipo) {
    fs::remove(ruta);
    if (tipo == Averia::directorio)
        fs::create_directory(ruta);
    else
        fs::create_symlink("/dev/full", ruta);
}

inline std::map<std::string, std::string> lee_resultados(const fs::path &dir) {
    std::map<std::string, std::string> r;
    for (const std::string &f : ficheros_resultado())
        r[f] = fs::exists(dir / f) ? lee_fichero(dir / f) : std::string("<ausente>");
    return r;
}

// The first line of the append's journal.
inline const std::string cabecera_diario = "Diario del anexo de parvane y tolvik, formato 3\n";

// Runs a shell command line in dir; returns its exit status (or 128 + signal).
inline int sistema(const fs::path &dir, const std::string &orden) {
    const std::string completa = "cd '" + dir.string() + "' && " + orden;
    const int rc = std::system(completa.c_str());
    if (rc == -1)
        return -1;
    if (WIFEXITED(rc))
        return WEXITSTATUS(rc);
    return 128 + WTERMSIG(rc);
}

} // namespace ayuda

// ---- Runs kept for inspection, generated networks, appended records, processes. ----

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <utility>

namespace ayuda {

// An in-process run over scripted console input and a captured console, whose run state stays
// available after it ends. Without a configuration it is parvane's.
struct Corrida {
    std::istringstream entrada;
    std::ostringstream salida, error;
    Ejecucion ej;
    int codigo = -1;

    Corrida(Configuracion c, const fs::path &dir, const std::string &texto)
        : entrada(texto), ej(c, entrada, salida, dir) {}
    Corrida(const fs::path &dir, const std::string &texto)
        : Corrida(configuracion_parvane(), dir, texto) {}
};

// parvane's phases from the start up to the end of the observation file: the rings closed
// and stored, nothing reported yet. An empty seed runs without the argument.
inline std::unique_ptr<Corrida> hasta_modelo(const fs::path &dir, const std::string &respuestas,
                                             const std::string &semilla = "2") {
    auto g = std::make_unique<Corrida>(dir, respuestas);
    const std::array<const char *, 2> argv{"parvane", semilla.c_str()};
    arranque(g->ej, semilla.empty() ? 1 : 2, argv.data());
    lectura_caracteristicas(g->ej);
    lectura_coordenadas(g->ej);
    eleccion_elipsoide(g->ej);
    inicio_reloj(g->ej);
    lectura_modelo(g->ej);
    return g;
}

// A whole run that never waits at the end; prepara, when given, sees the run before it starts
// (to give its console stream exceptions or another buffer, say).
inline std::unique_ptr<Corrida> corre(Configuracion configuracion, const fs::path &dir,
                                      const std::string &entrada,
                                      std::vector<std::string> argumentos = {},
                                      const std::function<void(Corrida &)> &prepara = {}) {
    configuracion.espera_al_final = false;
    auto c = std::make_unique<Corrida>(configuracion, dir, entrada);
    if (prepara)
        prepara(*c);
    std::vector<const char *> argv{"programa"};
    for (const std::string &a : argumentos)
        argv.push_back(a.c_str());
    c->codigo = ejecuta(c->ej, static_cast<int>(argv.size()), argv.data(), c->error);
    return c;
}

// One in-process run with the given console input and seed arguments; never waits at the end.
inline Resultado ejecuta_en_proceso(Configuracion configuracion, const fs::path &dir,
                                    const std::string &entrada,
                                    std::vector<std::string> argumentos = {}) {
    const auto c = corre(std::move(configuracion), dir, entrada, std::move(argumentos));
    return {c->codigo, c->salida.str(), c->error.str()};
}

// Writes the generator's network of the given number of legs into the existing directory dir.
inline void genera_red(const fs::path &dir, int32_t lados) {
    const int rc = sistema(dir, std::string("'") + BIN_GENERADOR + "' . " + std::to_string(lados) +
                                    " >/dev/null");
    EXPECT_EQ(rc, 0) << "genera_red " << lados;
}

// A scratch directory holding the generator's network of the given number of legs.
inline fs::path copia_red_generada(int32_t lados, const std::string &sufijo = "") {
    const fs::path dir = directorio_limpio(sufijo);
    genera_red(dir, lados);
    return dir;
}

// One run's record across the five result files.
struct RegistroEjecucion {
    std::string r_a, r_d, sigma, decision, estadistico;
    bool operator==(const RegistroEjecucion &) const = default;
};

inline void PrintTo(const RegistroEjecucion &r, std::ostream *os) {
    *os << "{sigma " << r.sigma << ", decision " << r.decision << ", statistic " << r.estadistico
        << "}";
}

inline std::vector<std::string> lineas(const std::string &texto) {
    std::vector<std::string> r;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        std::size_t fin = texto.find('\n', inicio);
        if (fin == std::string::npos)
            fin = texto.size();
        r.push_back(texto.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    return r;
}

// The lines of a text as lineas gives them; false when the text ends inside a line.
inline bool lineas_enteras(const std::string &texto, std::vector<std::string> &r) {
    r = lineas(texto);
    return texto.empty() || texto.back() == '\n';
}

// Blocks closed by an empty line, each kept with its line ends (without the empty line); false
// when the text ends inside a block.
inline bool bloques(const std::string &texto, std::vector<std::string> &r) {
    std::vector<std::string> ls;
    const bool enteras = lineas_enteras(texto, ls);
    std::string actual;
    for (const std::string &l : ls) {
        if (l.empty()) {
            r.push_back(actual);
            actual.clear();
        } else {
            actual += l + "\n";
        }
    }
    return enteras && actual.empty();
}

inline std::vector<std::string> bloques(const std::string &texto) {
    std::vector<std::string> r;
    EXPECT_TRUE(bloques(texto, r)) << "unclosed block";
    return r;
}

// The records of a directory, in file order; a missing file holds none. Fails, naming the file,
// when a file ends inside a record (a line or block cut short) or the five files hold different
// numbers of records; registros is filled only on success.
inline ::testing::AssertionResult lee_registros(const fs::path &dir,
                                                std::vector<RegistroEjecucion> &registros) {
    const std::vector<std::string> &nombres = ficheros_resultado();
    std::array<std::vector<std::string>, 5> partes;
    for (std::size_t f = 0; f < partes.size(); ++f) {
        const std::string texto = lee_fichero(dir / nombres[f]);
        // The two residual files hold a block per record, the others a line.
        if (!(f < 2 ? bloques(texto, partes[f]) : lineas_enteras(texto, partes[f])))
            return ::testing::AssertionFailure() << nombres[f] << " ends inside a record";
        if (partes[f].size() != partes[0].size())
            return ::testing::AssertionFailure()
                   << nombres[f] << " holds " << partes[f].size() << " records, " << nombres[0]
                   << " " << partes[0].size();
    }
    registros.clear();
    for (std::size_t k = 0; k < partes[0].size(); ++k)
        registros.push_back({partes[0][k], partes[1][k], partes[2][k], partes[3][k], partes[4][k]});
    return ::testing::AssertionSuccess();
}

// The same, recording a failure of the running test instead of returning it.
inline std::vector<RegistroEjecucion> lee_registros(const fs::path &dir) {
    std::vector<RegistroEjecucion> r;
    EXPECT_TRUE(lee_registros(dir, r));
    return r;
}

// The lone record of a seed on the network whose three input files are in entradas.
inline const RegistroEjecucion &referencia(int32_t semilla,
                                           const fs::path &entradas = DIR_EJEMPLO) {
    static std::map<std::pair<std::string, int32_t>, RegistroEjecucion> hechas;
    const auto clave = std::make_pair(entradas.string(), semilla);
    if (const auto it = hechas.find(clave); it != hechas.end())
        return it->second;
    const fs::path dir = directorio_limpio("_referencia" + std::to_string(hechas.size()) + "_" +
                                           std::to_string(semilla));
    for (const std::string &f : ficheros_entrada())
        fs::copy_file(entradas / f, dir / f);
    const auto c = corre(configuracion_tolvik(), dir, "", {std::to_string(semilla)});
    EXPECT_EQ(c->codigo, 0) << c->error.str();
    const std::vector<RegistroEjecucion> r = lee_registros(dir);
    EXPECT_EQ(r.size(), 1u);
    return hechas[clave] = r.empty() ? RegistroEjecucion{} : r[0];
}

// A record's text in one of the five files, in the order of ficheros_resultado.
inline std::string texto_en(const RegistroEjecucion &r, std::size_t fichero) {
    const std::string partes[] = {r.r_a + "\n", r.r_d + "\n", r.sigma + "\n", r.decision + "\n",
                                  r.estadistico + "\n"};
    return partes[fichero];
}

// The names a working directory holds after complete runs: the input and the result files.
inline std::set<std::string> entradas_y_resultados() {
    std::set<std::string> r(ficheros_entrada().begin(), ficheros_entrada().end());
    r.insert(ficheros_resultado().begin(), ficheros_resultado().end());
    return r;
}

// A program started in dir with standard input from a file and its two outputs to files. The
// process is killed when the object goes, unless it has already been waited for.
struct Proceso {
    pid_t pid = -1;
    int estado = 0;
    bool terminado = false;

    Proceso(const fs::path &dir, const std::vector<std::string> &argumentos,
            const fs::path &entrada, const fs::path &salida, const fs::path &error) {
        std::vector<const char *> argv;
        for (const std::string &a : argumentos)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        const std::string d = dir.string(), e = entrada.string(), s = salida.string(),
                          r = error.string();
        pid = ::fork();
        if (pid < 0)
            ADD_FAILURE() << "fork: " << std::strerror(errno);
        if (pid == 0) {
            const int fe = ::open(e.c_str(), O_RDONLY);
            const int fs_ = ::open(s.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int fr = ::open(r.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fe < 0 || fs_ < 0 || fr < 0 || ::chdir(d.c_str()) != 0)
                ::_exit(127);
            ::dup2(fe, 0);
            ::dup2(fs_, 1);
            ::dup2(fr, 2);
            ::execv(argv[0], const_cast<char *const *>(argv.data()));
            ::_exit(127);
        }
    }
    Proceso(const Proceso &) = delete;
    Proceso &operator=(const Proceso &) = delete;
    ~Proceso() {
        if (pid > 0 && !terminado) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // False once it has ended, or when there is no process (fork or waitpid failed, recorded as
    // a failure; the pid is then dropped, as it may come to name another process).
    bool vivo() {
        if (terminado || pid <= 0)
            return false;
        const pid_t r = ::waitpid(pid, &estado, WNOHANG);
        if (r == pid) {
            terminado = true;
        } else if (r < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid " << pid << ": " << std::strerror(errno);
            pid = -1;
        }
        return !terminado && pid > 0;
    }

    // Sends a signal while the process runs; never to a pid already waited for or invalid.
    void senala(int senal) {
        if (vivo())
            ::kill(pid, senal);
    }

    // Waits for the end; false when it has not ended within the time given, or there is no
    // process.
    bool espera(std::chrono::milliseconds limite) {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (vivo()) {
            if (std::chrono::steady_clock::now() > fin)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return terminado;
    }

    // User plus system time in clock ticks, from /proc/<pid>/stat; -1 when unreadable.
    long tiempo_cpu() const {
        const std::string stat = lee_fichero("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t p = stat.rfind(')');
        if (p == std::string::npos)
            return -1;
        std::istringstream campos(stat.substr(p + 2));
        std::string campo;
        long utime = -1, stime = -1;
        // Fields from the state (third field): utime and stime are the 14th and 15th.
        for (int i = 3; i <= 15 && campos >> campo; ++i) {
            if (i == 14)
                utime = std::stol(campo);
            if (i == 15)
                stime = std::stol(campo);
        }
        return utime < 0 || stime < 0 ? -1 : utime + stime;
    }
};

// Polls until cond() holds; false on timeout.
template <typename F> bool espera_hasta(F cond, std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace ayuda

// ---- Matrices and numbers. ----

namespace ayuda {

// A matrix from its rows.
inline Matriz matriz_de(const std::vector<std::vector<double>> &filas) {
    const auto n = static_cast<int32_t>(filas.size());
    const auto c = n == 0 ? 0 : static_cast<int32_t>(filas[0].size());
    Matriz m = crea_matriz(n, c);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < c; ++j)
            m[i][j] = filas[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    return m;
}

inline Matriz traspuesta(const Matriz &M) {
    Matriz T = crea_matriz(M.columnas, M.filas);
    for (int32_t i = 0; i < M.filas; ++i)
        for (int32_t j = 0; j < M.columnas; ++j)
            T[j][i] = M[i][j];
    return T;
}

// Equal to the last bit, so that NaN matches NaN of the same bits and -0 differs from +0.
inline bool mismos_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// With nan_iguales any NaN matches any NaN: when both operands of a sum or product are NaN, which
// one comes out is the compiler's choice, as it may swap the operands.
inline bool iguales(double a, double b, bool nan_iguales) {
    return mismos_bits(a, b) || (nan_iguales && std::isnan(a) && std::isnan(b));
}

// Same size and, element by element, iguales.
inline ::testing::AssertionResult mismos_bits(const Matriz &esperada, const Matriz &obtenida,
                                              bool nan_iguales = false) {
    if (esperada.filas != obtenida.filas || esperada.columnas != obtenida.columnas)
        return ::testing::AssertionFailure()
               << "size " << obtenida.filas << "x" << obtenida.columnas << ", expected "
               << esperada.filas << "x" << esperada.columnas;
    for (int32_t i = 0; i < esperada.filas; ++i)
        for (int32_t j = 0; j < esperada.columnas; ++j)
            if (!iguales(esperada[i][j], obtenida[i][j], nan_iguales))
                return ::testing::AssertionFailure()
                       << "(" << i << "," << j << "): " << obtenida[i][j] << ", expected "
                       << esperada[i][j];
    return ::testing::AssertionSuccess();
}

// One number in a printf format; the text must fit the buffer whole.
inline std::string formato_uno(const char *formato, double v) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, formato, v);
    EXPECT_TRUE(n > 0 && n < static_cast<int>(sizeof buf));
    return buf;
}

} // namespace ayuda
