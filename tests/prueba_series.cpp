// A Monte Carlo series that outlives its runs, tolvik as a process: runs killed at every system
// call they make, or failing at every call of the append (strace from outside), a file-size
// limit, a run waiting for the lock, a result file renamed mid-series, results moved aside after
// a kill, directories that refuse to write or to remove, result files that are not regular or end
// inside a record, links to files not there yet, a file of the journal's name that is not one, a
// console that cannot be written, and the README's repair by hand.
#include "ayuda_ejecucion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

struct Orden {
    fs::path dir;
    std::vector<std::string> argv;
    fs::path entrada = "/dev/null";
    fs::path salida = "/dev/null";
};

struct Fin {
    int codigo = -1; // exit code, or 128 + the signal that ended it
    std::string error;
};

fs::path fichero_error(const Orden &o) {
    return o.dir.string() + ".error";
}

int codigo_de(const ayuda::Proceso &p) {
    if (!p.terminado)
        return -1;
    return WIFEXITED(p.estado) ? WEXITSTATUS(p.estado) : 128 + WTERMSIG(p.estado);
}

// Runs the commands, eight at a time; a command that has not ended within a minute is killed
// and recorded as a failure.
std::vector<Fin> corre_todas(const std::vector<Orden> &ordenes) {
    std::vector<Fin> fines(ordenes.size());
    for (std::size_t inicio = 0; inicio < ordenes.size(); inicio += 8) {
        std::vector<std::unique_ptr<ayuda::Proceso>> ps;
        for (std::size_t k = inicio; k < ordenes.size() && k < inicio + 8; ++k)
            ps.push_back(std::make_unique<ayuda::Proceso>(ordenes[k].dir, ordenes[k].argv,
                                                          ordenes[k].entrada, ordenes[k].salida,
                                                          fichero_error(ordenes[k])));
        for (std::size_t j = 0; j < ps.size(); ++j) {
            EXPECT_TRUE(ps[j]->espera(60s)) << ordenes[inicio + j].argv.back() << " did not end";
            fines[inicio + j] = {codigo_de(*ps[j]),
                                 lee_fichero(fichero_error(ordenes[inicio + j]))};
        }
    }
    return fines;
}

Fin corre_una(const Orden &o) {
    return corre_todas({o})[0];
}

std::string ruta_strace() {
    for (const char *r : {"/usr/bin/strace", "/bin/strace"})
        if (fs::exists(r))
            return r;
    return "";
}

// tolvik with a seed under strace with the given options. LeakSanitizer cannot work under a
// tracer, so a sanitized build is traced without it.
std::vector<std::string> bajo_strace(std::vector<std::string> opciones, int32_t semilla) {
    std::vector<std::string> argv{ruta_strace(), "-f"};
    if (const char *asan = std::getenv("ASAN_OPTIONS"))
        argv.insert(argv.end(), {"-E", std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0"});
    argv.insert(argv.end(), opciones.begin(), opciones.end());
    argv.insert(argv.end(), {BIN_TOLVIK, std::to_string(semilla)});
    return argv;
}

// tolvik with a seed under strace, injecting `inyeccion` into the n-th call of `llamada`.
Orden con_strace(const fs::path &dir, const std::string &llamada, const std::string &inyeccion,
                 std::size_t n, int32_t semilla) {
    return {dir, bajo_strace({"-o", "/dev/null", "-e", "trace=" + llamada, "-e",
                              "inject=" + llamada + ":" + inyeccion + ":when=" + std::to_string(n)},
                             semilla)};
}

// The system calls of a whole tolvik run, in order, and where its append begins: right after
// its last write to standard output (the console is written before the records). Empty, with a
// failure recorded, when strace is missing or cannot trace here.
struct Traza {
    std::vector<std::string> llamadas;
    std::vector<std::string> argumentos; // with the path of each descriptor (strace -y)
    std::string directorio;              // where the traced run ran
    std::size_t inicio_anexo = 0;
};

// The run is traced on a copy of the directory, or in it when en_sitio.
Traza traza(const fs::path &estado, int32_t semilla, bool en_sitio = false) {
    Traza t;
    if (ruta_strace().empty()) {
        ADD_FAILURE() << "strace is not installed (tools/instala_dependencias.sh installs it)";
        return t;
    }
    fs::path dir = estado;
    if (!en_sitio) {
        dir = estado.string() + ".traza";
        fs::remove_all(dir);
        fs::copy(estado, dir, fs::copy_options::recursive);
    }
    const fs::path registro = dir.string() + ".strace";
    t.directorio = dir.string();
    const Fin f = corre_una({dir, bajo_strace({"-y", "-o", registro.string()}, semilla)});
    for (const std::string &l : ayuda::lineas(lee_fichero(registro))) {
        // "<pid> <name>(<arguments>) = <result>", the pid padded with blanks
        const std::size_t nombre = l.find_first_not_of(' ', l.find(' '));
        const std::size_t parentesis = l.find('(');
        if (nombre == std::string::npos || parentesis == std::string::npos || parentesis < nombre)
            continue;
        t.llamadas.push_back(l.substr(nombre, parentesis - nombre));
        t.argumentos.push_back(l.substr(parentesis));
        if (t.llamadas.back() == "write" && t.argumentos.back().rfind("(1<", 0) == 0)
            t.inicio_anexo = t.llamadas.size();
    }
    if (f.codigo != 0 || t.inicio_anexo == 0 || t.inicio_anexo == t.llamadas.size()) {
        ADD_FAILURE() << "strace cannot trace tolvik here (exit " << f.codigo << ", "
                      << t.llamadas.size() << " calls traced): " << f.error;
        t.llamadas.clear();
    }
    return t;
}

// The calls to interrupt, as (name, n): the n-th call of that name in the whole run. A kill
// goes at every call of the run but its start and its exit; under the sanitizers, whose runtime
// makes hundreds of calls of its own, at those of the append and those on the working directory and
// its files. An I/O error goes only at calls of the append on the working directory and its files
// (one elsewhere, say in a sanitizer's own calls, tests nothing of the append).
std::vector<std::pair<std::string, std::size_t>> llamadas_a_interrumpir(const Traza &t,
                                                                        bool matar) {
#if defined(__SANITIZE_ADDRESS__)
    const bool todas = false;
#else
    const bool todas = true;
#endif
    std::vector<std::pair<std::string, std::size_t>> r;
    std::map<std::string, std::size_t> vistas;
    for (std::size_t k = 0; k < t.llamadas.size(); ++k) {
        const std::size_t n = ++vistas[t.llamadas[k]];
        const std::string &a = t.argumentos[k];
        const bool en_directorio = a.find(t.directorio + "/") != std::string::npos ||
                                   a.find(t.directorio + ">") != std::string::npos;
        const bool en_anexo = k >= t.inicio_anexo;
        const bool elegida = matar ? todas || en_anexo || en_directorio : en_anexo && en_directorio;
        if (elegida && t.llamadas[k] != "execve" && t.llamadas[k] != "exit_group")
            r.push_back({t.llamadas[k], n});
    }
    return r;
}

std::size_t cuenta(const Traza &t, const std::string &llamada) {
    return static_cast<std::size_t>(std::count(t.llamadas.begin(), t.llamadas.end(), llamada));
}

// --- Runs killed at each call, or failing at each call of the append
// ------------------------------------------

// The directory a run starts from: no result file yet; one earlier record (seed 1); or that
// record and what a run (seed 4) killed before its last record write left.
enum class Estado { vacio, con_registro, tras_una_matada };

struct CasoLlamada {
    Estado estado;
    bool matar; // else each call fails with EIO
};

std::string nombre_estado(Estado e) {
    return e == Estado::vacio          ? "vacio"
           : e == Estado::con_registro ? "con_registro"
                                       : "tras_una_matada";
}

void PrintTo(const CasoLlamada &c, std::ostream *os) {
    *os << nombre_estado(c.estado) << (c.matar ? " SIGKILL" : " EIO");
}

// The directory is made in place.
fs::path prepara(Estado e, const std::string &sufijo) {
    const fs::path dir = ayuda::copia_ejemplo(sufijo);
    if (e == Estado::vacio)
        return dir;
    EXPECT_EQ(ayuda::corre(configuracion_tolvik(), dir, "", {"1"})->codigo, 0);
    if (e == Estado::tras_una_matada) {
        static const std::size_t escrituras = cuenta(traza(dir, 4), "write");
        const Fin f = corre_una(con_strace(dir, "write", "signal=KILL", escrituras, 4));
        EXPECT_EQ(f.codigo, 128 + SIGKILL) << f.error;
        std::vector<RegistroEjecucion> r;
        EXPECT_FALSE(ayuda::lee_registros(dir, r)) << "the killed run left whole records";
    }
    return dir;
}

class LlamadaDelAnexo : public ::testing::TestWithParam<CasoLlamada> {};

// A run (seed 2) killed at each call of each system call it makes, or meeting an I/O error at
// each call of its append, then one more run (seed 3): the five files hold whole records, equal in
// number, each the lone record of its seed: the earlier record, the interrupted run's only if it
// was whole (never when it reported an error), and the last run's; and no other file is left
// behind.
TEST_P(LlamadaDelAnexo, LaSiguienteEjecucionDejaRegistrosEnterosYAlineados) {
    const CasoLlamada &c = GetParam();
    const Traza t = traza(prepara(c.estado, "_traza"), 2, true);
    ASSERT_FALSE(t.llamadas.empty());
    const auto llamadas = llamadas_a_interrumpir(t, c.matar);
    std::vector<Orden> interrumpidas, siguientes;
    for (std::size_t k = 0; k < llamadas.size(); ++k) {
        const fs::path dir = prepara(c.estado, "_" + std::to_string(k));
        interrumpidas.push_back(con_strace(
            dir, llamadas[k].first, c.matar ? "signal=KILL" : "error=EIO", llamadas[k].second, 2));
        siguientes.push_back({dir, {BIN_TOLVIK, "3"}});
    }
    const std::vector<Fin> primeras = corre_todas(interrumpidas);
    const std::vector<Fin> segundas = corre_todas(siguientes);

    std::vector<RegistroEjecucion> previos;
    if (c.estado != Estado::vacio)
        previos.push_back(referencia(1));
    for (std::size_t k = 0; k < llamadas.size(); ++k) {
        SCOPED_TRACE(llamadas[k].first + " #" + std::to_string(llamadas[k].second));
        const Fin &f = primeras[k];
        if (c.matar) {
            EXPECT_EQ(f.codigo, 128 + SIGKILL) << "not killed: " << f.error;
        } else {
            EXPECT_TRUE(f.codigo == 0 || (f.codigo == 1 && f.error.rfind("Error: ", 0) == 0 &&
                                          ayuda::lineas(f.error).size() == 1))
                << f.codigo << " " << f.error;
        }
        EXPECT_EQ(segundas[k].codigo, 0) << segundas[k].error;
        EXPECT_EQ(segundas[k].error, "");
        std::vector<RegistroEjecucion> r;
        ASSERT_TRUE(ayuda::lee_registros(interrumpidas[k].dir, r));
        ASSERT_GE(r.size(), previos.size() + 1);
        EXPECT_EQ(std::vector<RegistroEjecucion>(r.begin(), r.begin() + previos.size()), previos);
        const bool con_interrumpida = r.size() == previos.size() + 2;
        EXPECT_TRUE(con_interrumpida || r.size() == previos.size() + 1) << r.size() << " records";
        if (con_interrumpida) {
            EXPECT_EQ(r[previos.size()], referencia(2));
        }
        if (!c.matar) {
            EXPECT_EQ(con_interrumpida, f.codigo == 0);
            // Every write of the append (the journal, a record) that fails fails the run.
            if (llamadas[k].first == "write") {
                EXPECT_EQ(f.codigo, 1);
            }
        }
        EXPECT_EQ(r.back(), referencia(3));
        EXPECT_EQ(ayuda::contenido(interrumpidas[k].dir), entradas_y_resultados());
    }
}

std::vector<CasoLlamada> casos_llamada() {
    std::vector<CasoLlamada> r;
    for (bool matar : {true, false})
        for (Estado e : {Estado::vacio, Estado::con_registro, Estado::tras_una_matada})
            r.push_back({e, matar});
    return r;
}

INSTANTIATE_TEST_SUITE_P(Tolvik, LlamadaDelAnexo, ::testing::ValuesIn(casos_llamada()),
                         [](const ::testing::TestParamInfo<CasoLlamada> &info) {
                             return nombre_estado(info.param.estado) +
                                    (info.param.matar ? "_matada" : "_error_de_e_s");
                         });

// The README's repair by hand, run on what a killed run (seed 2, killed before its last record
// write) left: the files are back to their earlier records and the journal is gone, in the
// directory and in a copy of it (the copy's own files are cut). With Matriz_R_a.txt moved aside
// the counts cannot agree: the repair changes nothing and prints the lines per file of the
// message with which a run stops.
TEST(ReparacionAMano, LaOrdenDelLeemeDejaLosRegistrosPrevios) {
    const std::string leeme = lee_fichero(fs::path(DIR_EJEMPLO) / ".." / "README.md");
    const std::size_t en = leeme.find("d=Anexo_en_curso.diario\n");
    ASSERT_NE(en, std::string::npos) << "the README has no repair by hand";
    const std::size_t inicio = leeme.rfind("```sh\n", en), fin = leeme.find("```", en);
    ASSERT_TRUE(inicio != std::string::npos && fin != std::string::npos);
    const std::string orden = leeme.substr(inicio + 6, fin - inicio - 6);
    enum class Cambio { ninguno, copiado, movido };
    const std::pair<Estado, Cambio> casos[] = {{Estado::vacio, Cambio::ninguno},
                                               {Estado::con_registro, Cambio::ninguno},
                                               {Estado::vacio, Cambio::copiado},
                                               {Estado::con_registro, Cambio::copiado},
                                               {Estado::con_registro, Cambio::movido}};
    for (const auto &[e, cambio] : casos) {
        const std::string nombre = nombre_estado(e) + (cambio == Cambio::copiado  ? "_copiado"
                                                       : cambio == Cambio::movido ? "_movido"
                                                                                  : "");
        SCOPED_TRACE(nombre);
        fs::path dir = prepara(e, "_" + nombre);
        const auto antes = ayuda::lee_resultados(dir);
        const Traza t = traza(dir, 2);
        ASSERT_FALSE(t.llamadas.empty());
        EXPECT_EQ(corre_una(con_strace(dir, "write", "signal=KILL", cuenta(t, "write"), 2)).codigo,
                  128 + SIGKILL);
        std::vector<RegistroEjecucion> r;
        ASSERT_FALSE(ayuda::lee_registros(dir, r)) << "the killed run left whole records";
        ASSERT_TRUE(fs::exists(dir / "Anexo_en_curso.diario"));
        if (cambio == Cambio::copiado) {
            const fs::path copia = dir.string() + ".copia";
            fs::remove_all(copia);
            ASSERT_EQ(ayuda::sistema(dir, "cp -a . '" + copia.string() + "'"), 0);
            dir = copia;
        }
        if (cambio == Cambio::movido)
            fs::rename(dir / "Matriz_R_a.txt", dir.string() + ".Matriz_R_a.txt");
        const auto dejados = ayuda::lee_resultados(dir);
        const auto nombres = ayuda::contenido(dir);

        ayuda::escribe_fichero(dir.string() + ".sh", orden);
        const fs::path salida = dir.string() + ".salida";
        EXPECT_EQ(ayuda::sistema(dir, "sh '" + dir.string() + ".sh' >'" + salida.string() + "'"),
                  0);
        if (cambio == Cambio::movido) {
            EXPECT_EQ(ayuda::lee_resultados(dir), dejados);
            EXPECT_EQ(ayuda::contenido(dir), nombres);
            const Fin f = corre_una({dir, {BIN_TOLVIK, "3"}});
            EXPECT_EQ(f.codigo, 1);
            const auto por_fichero = [](const std::string &texto) {
                const std::vector<std::string> l = ayuda::lineas(texto);
                return std::vector<std::string>(l.begin() + std::min<std::size_t>(l.size(), 1),
                                                l.end());
            };
            EXPECT_EQ(por_fichero(lee_fichero(salida)), por_fichero(f.error));
            EXPECT_EQ(por_fichero(f.error).size(), ficheros_resultado().size());
            continue;
        }
        EXPECT_EQ(ayuda::lee_resultados(dir), antes);
        std::set<std::string> quedan(ayuda::ficheros_entrada().begin(),
                                     ayuda::ficheros_entrada().end());
        if (e != Estado::vacio)
            quedan = entradas_y_resultados();
        EXPECT_EQ(ayuda::contenido(dir), quedan);
    }
}

// --- A file-size limit ------------------------------------------------------------------------

// tolvik (seed 6) under `ulimit -f 8` (8 KiB) with one result file holding whole records of the
// same seed up to the limit, so that the new record crosses it; the other files hold one record
// or do not exist. The write error is reported, naming the file, and every file is as it was:
// cut back, and those the run made removed.
TEST(LimiteDeTamano, EnCadaFicheroDeResultados) {
    const RegistroEjecucion &ref = referencia(6);
    for (std::size_t f = 0; f < ficheros_resultado().size(); ++f) {
        for (bool otros : {true, false}) {
            const std::string &nombre = ficheros_resultado()[f];
            SCOPED_TRACE(nombre + (otros ? ", the others with a record" : ", no others"));
            const fs::path dir = ayuda::copia_ejemplo("_" + std::to_string(f) + (otros ? "o" : ""));
            const std::string uno = texto_en(ref, f);
            std::string lleno;
            while (lleno.size() + uno.size() <= 8192)
                lleno += uno;
            ayuda::escribe_fichero(dir / nombre, lleno);
            for (std::size_t g = 0; otros && g < ficheros_resultado().size(); ++g)
                if (g != f)
                    ayuda::escribe_fichero(dir / ficheros_resultado()[g], texto_en(ref, g));
            const auto antes = ayuda::lee_resultados(dir);
            const auto nombres = ayuda::contenido(dir);

            const Fin fin =
                corre_una({dir, {"/bin/bash", "-c", "ulimit -f 8 && exec \"$0\" 6", BIN_TOLVIK}});
            EXPECT_EQ(fin.codigo, 1);
            EXPECT_EQ(fin.error, "Error: no se puede escribir el fichero " + nombre + "\n");
            EXPECT_EQ(ayuda::lee_resultados(dir), antes);
            EXPECT_EQ(ayuda::contenido(dir), nombres);
        }
    }
}

// parvane under a limit that only its largest matrix file exceeds: the message names that file
// and nothing is appended.
TEST(LimiteDeTamano, FicheroDeMatrizDeParvane) {
    const fs::path muestra = ayuda::copia_ejemplo("_muestra");
    ASSERT_EQ(ayuda::corre(configuracion_parvane(), muestra, "1\n2\n", {"7"})->codigo, 0);
    std::vector<std::pair<uintmax_t, std::string>> tamanos;
    for (const std::string &f : ayuda::ficheros_por_ejecucion())
        tamanos.push_back({fs::file_size(muestra / f), f});
    std::sort(tamanos.rbegin(), tamanos.rend());
    const uintmax_t kib = tamanos[1].first / 1024 + 1;
    ASSERT_LT(kib * 1024, tamanos[0].first) << "no limit lets only one file exceed it";

    const fs::path dir = ayuda::copia_ejemplo();
    ayuda::escribe_fichero(dir.string() + ".respuestas", "1\n2\n");
    const Fin fin = corre_una(
        {dir,
         {"/bin/bash", "-c", "ulimit -f " + std::to_string(kib) + " && exec \"$0\" 7", BIN_PARVANE},
         dir.string() + ".respuestas"});
    EXPECT_EQ(fin.codigo, 1);
    EXPECT_EQ(fin.error, "Error: no se puede escribir el fichero " + tamanos[0].second + "\n");
    for (const std::string &f : ficheros_resultado())
        EXPECT_FALSE(fs::exists(dir / f)) << f;
}

// --- A run held inside its append -------------------------------------------------------------

// tolvik started in dir with its write to Sigma.txt held for the given time, under a shell's
// `ulimit` when one is given: it holds whatever serialises the append, with its two residual
// records written and the last two not. (The residual and sigma records differ from seed to
// seed; on the example network the last two do not.) Null, with a failure recorded, when it
// does not get there.
std::unique_ptr<ayuda::Proceso> retenida(const fs::path &dir, int32_t semilla,
                                         std::chrono::microseconds retraso,
                                         const std::string &limite = "") {
    const std::string distancias = lee_fichero(dir / "Matriz_R_d.txt");
    const std::string sigma = lee_fichero(dir / "Sigma.txt");
    const Traza t = traza(dir, semilla);
    std::size_t escrituras = 0, n = 0;
    for (std::size_t k = 0; k < t.llamadas.size(); ++k)
        if (t.llamadas[k] == "write") {
            ++escrituras;
            if (t.argumentos[k].find("/Sigma.txt>") != std::string::npos)
                n = escrituras;
        }
    if (n == 0) {
        ADD_FAILURE() << "no write to Sigma.txt traced";
        return nullptr;
    }
    Orden o =
        con_strace(dir, "write", "delay_enter=" + std::to_string(retraso.count()), n, semilla);
    if (!limite.empty())
        o.argv.insert(o.argv.begin(), {"/bin/bash", "-c", limite + " && exec \"$0\" \"$@\""});
    auto p = std::make_unique<ayuda::Proceso>(dir, o.argv, o.entrada, o.salida, fichero_error(o));
    const bool dentro = ayuda::espera_hasta(
        [&] { return lee_fichero(dir / "Matriz_R_d.txt") != distancias || !p->vivo(); }, 30s);
    if (!dentro || !p->vivo() || lee_fichero(dir / "Sigma.txt") != sigma) {
        ADD_FAILURE() << "the held run did not stop inside its append";
        return nullptr;
    }
    return p;
}

// A tolvik process whose console goes to a file of its own.
struct Espera {
    fs::path salida;
    std::unique_ptr<ayuda::Proceso> p;
};

Espera lanza(const fs::path &dir, int32_t semilla, const std::string &nombre) {
    const fs::path salida = dir.string() + "." + nombre;
    // An earlier test run's report there would pass for this one's until the child empties it.
    fs::remove(salida);
    return {salida, std::make_unique<ayuda::Proceso>(
                        dir, std::vector<std::string>{BIN_TOLVIK, std::to_string(semilla)},
                        "/dev/null", salida, salida.string() + ".error")};
}

// Its report is out: what follows is the append.
bool informe_escrito(const Espera &e) {
    return ayuda::espera_hasta(
        [&] { return lee_fichero(e.salida).find("t= ") != std::string::npos || !e.p->vivo(); },
        30s);
}

// Runs waiting while another appends end at once at SIGTERM, SIGINT or SIGHUP, with nothing
// appended; the held run then appends its record alone.
TEST(CerrojoOcupado, LasQueEsperanTerminanAlMomentoSinAnotar) {
    const fs::path dir = ayuda::copia_ejemplo();
    const auto primera = retenida(dir, 11, 5000ms);
    ASSERT_TRUE(primera);
    const int senales[] = {SIGTERM, SIGINT, SIGHUP};
    std::vector<Espera> esperan;
    for (int k = 0; k < 3; ++k)
        esperan.push_back(lanza(dir, 12 + k, "espera" + std::to_string(k)));
    for (const Espera &e : esperan)
        ASSERT_TRUE(informe_escrito(e));
    std::this_thread::sleep_for(200ms);
    for (std::size_t k = 0; k < esperan.size(); ++k) {
        SCOPED_TRACE(senales[k]);
        ASSERT_TRUE(esperan[k].p->vivo()) << "it did not wait for the run holding the append";
        esperan[k].p->senala(senales[k]);
        ASSERT_TRUE(esperan[k].p->espera(1s)) << "still running 1 s after the signal";
        EXPECT_EQ(codigo_de(*esperan[k].p), 128 + senales[k]);
    }
    EXPECT_TRUE(primera->vivo());
    ASSERT_TRUE(primera->espera(30s));
    EXPECT_EQ(codigo_de(*primera), 0);
    EXPECT_EQ(ayuda::lee_registros(dir), std::vector<RegistroEjecucion>{referencia(11)});
    EXPECT_EQ(ayuda::contenido(dir), entradas_y_resultados());
}

// Matriz_R_a.txt moved aside while a run appends (rotation): a run started then still waits
// for it, so the other four files take both records in the same order, the old residual file
// the first one and the new file the second. (Were the second run not to wait, Sigma.txt would
// take its record before the first run's.)
TEST(CerrojoOcupado, RenombrarMatrizRaNoMezclaRegistros) {
    const fs::path dir = ayuda::copia_ejemplo();
    const auto primera = retenida(dir, 21, 3000ms);
    ASSERT_TRUE(primera);
    fs::rename(dir / "Matriz_R_a.txt", dir / "Matriz_R_a.1.txt");
    const Espera segunda = lanza(dir, 22, "segunda");
    ASSERT_TRUE(informe_escrito(segunda));
    EXPECT_TRUE(primera->vivo()) << "the first run ended before the second reached its append";
    ASSERT_TRUE(primera->espera(30s));
    ASSERT_TRUE(segunda.p->espera(30s));
    EXPECT_EQ(codigo_de(*primera), 0);
    EXPECT_EQ(codigo_de(*segunda.p), 0);
    ayuda::escribe_fichero(dir / "Matriz_R_a.txt", lee_fichero(dir / "Matriz_R_a.1.txt") +
                                                       lee_fichero(dir / "Matriz_R_a.txt"));
    EXPECT_EQ(ayuda::lee_registros(dir),
              (std::vector<RegistroEjecucion>{referencia(21), referencia(22)}));
}

// Matriz_R_a.txt moved aside while a run appends, and the append then fails (TestChiCuadrado.txt
// reaches a size limit): the moved file is cut back through the run's own descriptor, like the
// other four, and no file or journal is left behind.
TEST(CerrojoOcupado, RenombradoDuranteUnAnexoFallidoSeRecorta) {
    const fs::path dir = ayuda::copia_ejemplo();
    const RegistroEjecucion &ref = referencia(23);
    for (std::size_t f = 0; f + 1 < ficheros_resultado().size(); ++f)
        ayuda::escribe_fichero(dir / ficheros_resultado()[f], texto_en(ref, f));
    const std::string uno = texto_en(ref, ficheros_resultado().size() - 1);
    std::string lleno;
    while (lleno.size() + uno.size() <= 8192)
        lleno += uno;
    ayuda::escribe_fichero(dir / "TestChiCuadrado.txt", lleno);
    const auto antes = ayuda::lee_resultados(dir);

    const auto primera = retenida(dir, 23, 1500ms, "ulimit -f 8");
    ASSERT_TRUE(primera);
    fs::rename(dir / "Matriz_R_a.txt", dir / "Matriz_R_a.1.txt");
    ASSERT_TRUE(primera->espera(30s));
    EXPECT_EQ(codigo_de(*primera), 1);
    EXPECT_EQ(lee_fichero(dir.string() + ".error"),
              "Error: no se puede escribir el fichero TestChiCuadrado.txt\n");
    EXPECT_EQ(lee_fichero(dir / "Matriz_R_a.1.txt"), antes.at("Matriz_R_a.txt"));
    fs::rename(dir / "Matriz_R_a.1.txt", dir / "Matriz_R_a.txt");
    EXPECT_EQ(ayuda::lee_resultados(dir), antes);
    EXPECT_EQ(ayuda::contenido(dir), entradas_y_resultados());
}

// A result file that is a symbolic link to a file not there yet: the run makes the file through
// the link, which stays a link, and appends its record there.
TEST(EnlaceSimbolico, AUnFicheroQueAunNoExisteLoCrea) {
    const fs::path dir = ayuda::copia_ejemplo();
    const fs::path destino = dir.string() + ".comun";
    fs::remove_all(destino);
    fs::create_directories(destino);
    fs::create_symlink(destino / "Sigma.txt", dir / "Sigma.txt");
    const Fin fin = corre_una({dir, {BIN_TOLVIK, "24"}});
    EXPECT_EQ(fin.codigo, 0) << fin.error;
    EXPECT_TRUE(fs::is_symlink(dir / "Sigma.txt"));
    EXPECT_EQ(ayuda::lee_registros(dir), std::vector<RegistroEjecucion>{referencia(24)});
    EXPECT_EQ(lee_fichero(destino / "Sigma.txt"), texto_en(referencia(24), 2));
}

// --- Files the journal does not name, and directories that keep what is put in them ----------

// The write of a traced run that goes to the named file (its number among the run's writes).
std::size_t escritura_a(const Traza &t, const std::string &fichero) {
    std::size_t escrituras = 0;
    for (std::size_t k = 0; k < t.llamadas.size(); ++k)
        if (t.llamadas[k] == "write") {
            ++escrituras;
            if (t.argumentos[k].find("/" + fichero + ">") != std::string::npos)
                return escrituras;
        }
    ADD_FAILURE() << "no write to " << fichero << " traced";
    return 0;
}

// A run (seed 50) killed at its write to Sigma.txt, in a directory with no results or three;
// the five files are then moved aside in one command under the lock, as the README says, and
// five files of ten records put in their place. The next run (seed 101) keeps both sets: the ten
// records and its own in the new files, the moved files as the kill left them.
TEST(ResultadosApartados, TrasUnaMatadaNoSePierdeNada) {
    std::vector<RegistroEjecucion> diez;
    for (int32_t k = 0; k < 10; ++k)
        diez.push_back(referencia(70 + k % 3));
    for (int32_t previos : {0, 3}) {
        SCOPED_TRACE(std::to_string(previos) + " records before the kill");
        const fs::path dir = ayuda::copia_ejemplo("_" + std::to_string(previos));
        for (int32_t k = 0; k < previos; ++k)
            ASSERT_EQ(
                ayuda::corre(configuracion_tolvik(), dir, "", {std::to_string(60 + k)})->codigo, 0);
        const Traza t = traza(dir, 50);
        ASSERT_FALSE(t.llamadas.empty());
        const Fin f =
            corre_una(con_strace(dir, "write", "signal=KILL", escritura_a(t, "Sigma.txt"), 50));
        ASSERT_EQ(f.codigo, 128 + SIGKILL) << f.error;
        ASSERT_TRUE(fs::exists(dir / "Anexo_en_curso.diario"));
        const auto dejados = ayuda::lee_resultados(dir);

        fs::create_directory(dir / "guardados");
        ASSERT_EQ(ayuda::sistema(dir,
                                 "flock . mv Matriz_R_a.txt Matriz_R_d.txt Sigma.txt "
                                 "Aceptada_denegada_angulos.txt TestChiCuadrado.txt guardados/"),
                  0);
        for (std::size_t g = 0; g < ficheros_resultado().size(); ++g) {
            std::string texto;
            for (const RegistroEjecucion &r : diez)
                texto += texto_en(r, g);
            ayuda::escribe_fichero(dir / ficheros_resultado()[g], texto);
        }
        const Fin siguiente = corre_una({dir, {BIN_TOLVIK, "101"}});
        EXPECT_EQ(siguiente.codigo, 0) << siguiente.error;
        std::vector<RegistroEjecucion> esperados = diez;
        esperados.push_back(referencia(101));
        EXPECT_EQ(ayuda::lee_registros(dir), esperados);
        EXPECT_EQ(ayuda::lee_resultados(dir / "guardados"), dejados);
        std::set<std::string> quedan = entradas_y_resultados();
        quedan.insert("guardados");
        EXPECT_EQ(ayuda::contenido(dir), quedan);
    }
}

// A directory in which nothing can be removed: append-only (chattr +a), or every unlink failing
// (strace). The run appends, cannot remove its journal, and fails: it leaves no record of its
// own, says so naming the journal, the directory and the cause, and leaves nothing pending. While
// the directory stays append-only every run fails the same way without appending; once it can
// remove again, the next run appends its record after the earlier ones.
TEST(DirectorioSinBorrado, LaEjecucionFallidaNoDejaSuRegistro) {
    struct Caso {
        const char *nombre;
        bool solo_anadir; // else unlink fails under strace
        int32_t previos;
    };
    const Caso casos[] = {{"solo_anadir", true, 0},
                          {"solo_anadir_con_registro", true, 1},
                          {"borrado_falla", false, 0},
                          {"borrado_falla_con_registro", false, 1}};
    const std::string mensaje =
        "Error: no se puede borrar el fichero Anexo_en_curso.diario del directorio de trabajo: ";
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path dir = ayuda::copia_ejemplo(std::string("_") + c.nombre);
        for (int32_t k = 0; k < c.previos; ++k)
            ASSERT_EQ(ayuda::corre(configuracion_tolvik(), dir, "", {"1"})->codigo, 0);
        const std::vector<RegistroEjecucion> antes = ayuda::lee_registros(dir);
        // Lifts the attribute however the case ends, so that the directory can be cleaned.
        const std::shared_ptr<void> quita_atributo(nullptr, [&](void *) {
            if (c.solo_anadir)
                ayuda::sistema(dir, "chattr -a . 2>/dev/null");
        });
        if (c.solo_anadir && ayuda::sistema(dir, "chattr +a . 2>/dev/null") != 0) {
            std::cout << "[ SKIPPED  ] chattr +a does not work on " << dir << "\n";
            continue;
        }
        const Fin f = c.solo_anadir
                          ? corre_una({dir, {BIN_TOLVIK, "2"}})
                          : corre_una({dir, bajo_strace({"-o", "/dev/null", "-e", "trace=unlinkat",
                                                         "-e", "inject=unlinkat:error=EIO:when=1+"},
                                                        2)});
        const std::string causa =
            c.solo_anadir ? "no permite borrar ficheros" : "error de entrada/salida";
        EXPECT_EQ(f.codigo, 1);
        EXPECT_EQ(f.error, mensaje + causa + "\n");
        EXPECT_EQ(ayuda::lee_registros(dir), antes);
        if (c.solo_anadir) {
            const Fin otra = corre_una({dir, {BIN_TOLVIK, "4"}});
            EXPECT_EQ(otra.codigo, 1);
            EXPECT_EQ(otra.error, mensaje + causa + "\n");
            EXPECT_EQ(ayuda::lee_registros(dir), antes);
            ASSERT_EQ(ayuda::sistema(dir, "chattr -a ."), 0);
        }
        const Fin siguiente = corre_una({dir, {BIN_TOLVIK, "3"}});
        EXPECT_EQ(siguiente.codigo, 0) << siguiente.error;
        std::vector<RegistroEjecucion> esperados = antes;
        esperados.push_back(referencia(3));
        EXPECT_EQ(ayuda::lee_registros(dir), esperados);
        EXPECT_EQ(ayuda::contenido(dir), entradas_y_resultados());
    }
}

// The status call right after each exclusive creation of a result file fails: the run fails
// naming that file, and no file it made is left behind.
TEST(FichaTrasCrear, FalloNoDejaFicheros) {
    const fs::path base = ayuda::copia_ejemplo("_base");
    const Traza t = traza(base, 2);
    ASSERT_FALSE(t.llamadas.empty());
    std::map<std::string, std::size_t> vistas;
    std::vector<std::pair<std::string, std::size_t>> fichas; // the call after it, its number
    std::vector<std::string> creados;
    for (std::size_t k = 0; k + 1 < t.llamadas.size(); ++k) {
        ++vistas[t.llamadas[k]];
        if (t.llamadas[k] != "openat" || t.argumentos[k].find("O_EXCL") == std::string::npos)
            continue;
        for (const std::string &f : ficheros_resultado())
            if (t.argumentos[k].find("\"" + f + "\"") != std::string::npos) {
                const std::string &siguiente = t.llamadas[k + 1];
                fichas.push_back({siguiente, vistas[siguiente] + 1});
                creados.push_back(f);
            }
    }
    ASSERT_EQ(creados.size(), ficheros_resultado().size());
    for (std::size_t k = 0; k < fichas.size(); ++k) {
        SCOPED_TRACE(creados[k] + ": " + fichas[k].first + " #" + std::to_string(fichas[k].second));
        const fs::path dir = ayuda::copia_ejemplo("_" + std::to_string(k));
        const Fin f = corre_una(con_strace(dir, fichas[k].first, "error=EIO", fichas[k].second, 2));
        EXPECT_EQ(f.codigo, 1);
        EXPECT_EQ(f.error, "Error: no se puede escribir el fichero " + creados[k] + "\n");
        EXPECT_EQ(ayuda::contenido(dir), std::set<std::string>(ayuda::ficheros_entrada().begin(),
                                                               ayuda::ficheros_entrada().end()));
    }
}

// Result files that are symbolic links to files not there yet, and a run that fails: before its
// journal (another result file is a directory) or after it (a size limit on another file).
// Nothing is left where the links point, and the links stay.
TEST(EnlaceSimbolico, UnaEjecucionFallidaNoDejaNadaTrasElEnlace) {
    const RegistroEjecucion &ref = referencia(6);
    for (bool limite : {false, true}) {
        SCOPED_TRACE(limite ? "size limit on TestChiCuadrado.txt"
                            : "TestChiCuadrado.txt a directory");
        const fs::path dir = ayuda::copia_ejemplo(limite ? "_limite" : "_directorio");
        const fs::path destino = dir.string() + ".comun";
        fs::remove_all(destino);
        fs::create_directories(destino);
        for (const char *f : {"Matriz_R_a.txt", "Sigma.txt"})
            fs::create_symlink(destino / f, dir / f);
        std::vector<std::string> argv{BIN_TOLVIK, "6"};
        std::string mensaje = "Error: el fichero TestChiCuadrado.txt no es un fichero regular\n";
        if (limite) {
            const std::string uno = texto_en(ref, 4);
            std::string lleno;
            while (lleno.size() + uno.size() <= 8192)
                lleno += uno;
            ayuda::escribe_fichero(dir / "TestChiCuadrado.txt", lleno);
            argv = {"/bin/bash", "-c", "ulimit -f 8 && exec \"$0\" 6", BIN_TOLVIK};
            mensaje = "Error: no se puede escribir el fichero TestChiCuadrado.txt\n";
        } else {
            fs::create_directory(dir / "TestChiCuadrado.txt");
        }
        const auto nombres = ayuda::contenido(dir);
        const std::string chi = limite ? lee_fichero(dir / "TestChiCuadrado.txt") : "";

        const Fin f = corre_una({dir, argv});
        EXPECT_EQ(f.codigo, 1);
        EXPECT_EQ(f.error, mensaje);
        EXPECT_TRUE(fs::is_empty(destino)) << "a file was left through a link";
        EXPECT_EQ(ayuda::contenido(dir), nombres);
        for (const char *g : {"Matriz_R_a.txt", "Sigma.txt"})
            EXPECT_TRUE(fs::is_symlink(dir / g)) << g;
        if (limite) {
            EXPECT_EQ(lee_fichero(dir / "TestChiCuadrado.txt"), chi);
        }
    }
}

// A file of the user's named like the journal, small or large (sparse, 200 MB): the run stops
// naming it, appends nothing and leaves it as it was.
TEST(DiarioAjeno, SeDejaYSeNombra) {
    for (bool grande : {false, true}) {
        SCOPED_TRACE(grande ? "200 MB" : "a line");
        const fs::path dir = ayuda::copia_ejemplo(grande ? "_grande" : "_linea");
        const fs::path diario = dir / "Anexo_en_curso.diario";
        const std::string notas = "notas de la serie: semillas 1 a 100\n";
        ayuda::escribe_fichero(diario, notas);
        if (grande)
            fs::resize_file(diario, 200u << 20);
        const Fin f = corre_una({dir, {BIN_TOLVIK, "2"}});
        EXPECT_EQ(f.codigo, 1);
        EXPECT_EQ(f.error,
                  "Error: el fichero Anexo_en_curso.diario del directorio de trabajo no es "
                  "un diario de anexo; se deja como esta\n");
        ASSERT_TRUE(fs::exists(diario));
        EXPECT_EQ(fs::file_size(diario), grande ? 200u << 20 : notas.size());
        std::ifstream en(diario, std::ios::binary);
        std::string principio(notas.size(), '\0');
        en.read(principio.data(), static_cast<std::streamsize>(principio.size()));
        EXPECT_EQ(principio, notas);
        std::set<std::string> quedan(ayuda::ficheros_entrada().begin(),
                                     ayuda::ficheros_entrada().end());
        quedan.insert("Anexo_en_curso.diario");
        EXPECT_EQ(ayuda::contenido(dir), quedan);
    }
}

// A working directory that refuses to take the journal, or whose files cannot be opened for
// writing (injected by strace at the open that meets it): the message names the directory and
// the cause, and nothing changes.
TEST(DirectorioQueNoSeEscribe, ElMensajeNombraElDirectorio) {
    struct Caso {
        const char *nombre;
        const char *apertura; // the traced open's name and flags, as strace shows them
        const char *error;
        const char *causa;
    };
    const Caso casos[] = {
        {"diario_solo_lectura", "\"Anexo_en_curso.diario\", O_WRONLY", "EROFS",
         "es de solo lectura"},
        {"diario_sin_permiso", "\"Anexo_en_curso.diario\", O_WRONLY", "EACCES",
         "no tiene permiso de escritura"},
        {"diario_sin_cambios", "\"Anexo_en_curso.diario\", O_WRONLY", "EPERM",
         "no permite cambios"},
        {"resultado_solo_lectura", "\"Matriz_R_a.txt\", O_RDWR", "EROFS", "es de solo lectura"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path dir = prepara(Estado::con_registro, std::string("_") + c.nombre);
        const Traza t = traza(dir, 2);
        ASSERT_FALSE(t.llamadas.empty());
        std::size_t aperturas = 0, n = 0;
        for (std::size_t k = 0; k < t.llamadas.size() && n == 0; ++k)
            if (t.llamadas[k] == "openat") {
                ++aperturas;
                if (t.argumentos[k].find(c.apertura) != std::string::npos)
                    n = aperturas;
            }
        ASSERT_NE(n, 0u) << "no open of " << c.apertura << " traced";
        const auto antes = ayuda::lee_resultados(dir);
        const Fin f = corre_una(con_strace(dir, "openat", std::string("error=") + c.error, n, 2));
        EXPECT_EQ(f.codigo, 1);
        EXPECT_EQ(f.error,
                  std::string("Error: no se puede escribir en el directorio de trabajo: ") +
                      c.causa + "\n");
        EXPECT_EQ(ayuda::lee_resultados(dir), antes);
        EXPECT_EQ(ayuda::contenido(dir), entradas_y_resultados());
    }
}

// The working directory removed while a run waits for the lock: the run names the directory.
TEST(CerrojoOcupado, DirectorioBorradoMientrasEspera) {
    const fs::path dir = ayuda::copia_ejemplo();
    const int cerrojo = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(cerrojo, 0);
    ASSERT_EQ(::flock(cerrojo, LOCK_EX), 0);
    const Espera e = lanza(dir, 2, "espera");
    const bool esperando = informe_escrito(e);
    fs::remove_all(dir);
    ::close(cerrojo);
    ASSERT_TRUE(esperando);
    ASSERT_TRUE(e.p->espera(30s));
    EXPECT_EQ(codigo_de(*e.p), 1);
    EXPECT_EQ(lee_fichero(e.salida.string() + ".error"),
              "Error: no se puede escribir en el directorio de trabajo: se ha borrado\n");
}

// --- Result files that cannot take a record -------------------------------------------------

enum class Defecto { fifo, fifo_con_lector, socket, cola_cortada };

struct CasoDefecto {
    std::string fichero;
    Defecto defecto;
};

std::string nombre_defecto(Defecto d) {
    const char *n[] = {"fifo", "fifo_con_lector", "socket", "cola_cortada"};
    return n[static_cast<int>(d)];
}

void PrintTo(const CasoDefecto &c, std::ostream *os) {
    *os << c.fichero << " " << nombre_defecto(c.defecto);
}

class FicheroDefectuoso : public ::testing::TestWithParam<CasoDefecto> {};

// A result file that is a FIFO (with or without a reader) or a socket, or that ends inside a
// record, stops the run at once with a message naming it; nothing is appended to any file, no
// file is made, and the faulty file is left as it was.
TEST_P(FicheroDefectuoso, DetieneLaEjecucionSinAnotar) {
    const CasoDefecto &c = GetParam();
    const fs::path dir = ayuda::copia_ejemplo();
    ASSERT_EQ(ayuda::corre(configuracion_tolvik(), dir, "", {"1"})->codigo, 0);
    const fs::path ruta = dir / c.fichero;
    const auto antes = ayuda::lee_resultados(dir); // a FIFO is not read: the read would block
    std::string cola;
    int lector = -1;
    if (c.defecto == Defecto::cola_cortada) {
        cola = lee_fichero(ruta);
        cola.pop_back(); // the line end, or the empty line closing the block
        ayuda::escribe_fichero(ruta, cola);
    } else if (c.defecto == Defecto::socket) {
        // The socket is bound through the directory's descriptor: sun_path is too short for
        // the scratch path. Its file stays once the socket is closed.
        fs::remove(ruta);
        const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        const std::string corta = "/proc/self/fd/" + std::to_string(d) + "/" + c.fichero;
        const int enchufe = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un direccion{};
        direccion.sun_family = AF_UNIX;
        ASSERT_LT(corta.size(), sizeof direccion.sun_path);
        std::copy(corta.begin(), corta.end(), direccion.sun_path);
        EXPECT_EQ(::bind(enchufe, reinterpret_cast<sockaddr *>(&direccion), sizeof direccion), 0);
        ::close(enchufe);
        ::close(d);
        ASSERT_EQ(fs::symlink_status(ruta).type(), fs::file_type::socket);
    } else {
        fs::remove(ruta);
        ASSERT_EQ(::mkfifo(ruta.c_str(), 0644), 0);
        if (c.defecto == Defecto::fifo_con_lector)
            lector = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK);
    }
    const auto nombres = ayuda::contenido(dir);

    const Fin f = corre_una({dir, {BIN_TOLVIK, "2"}});
    EXPECT_EQ(f.codigo, 1);
    EXPECT_EQ(f.error,
              "Error: el fichero " + c.fichero +
                  (c.defecto == Defecto::cola_cortada ? " termina en un registro incompleto\n"
                                                      : " no es un fichero regular\n"));
    for (const std::string &g : ficheros_resultado())
        if (g != c.fichero) {
            EXPECT_EQ(lee_fichero(dir / g), antes.at(g)) << g;
        }
    EXPECT_EQ(ayuda::contenido(dir), nombres);
    const auto tipo = fs::symlink_status(ruta).type();
    if (c.defecto == Defecto::cola_cortada)
        EXPECT_EQ(lee_fichero(ruta), cola);
    else
        EXPECT_EQ(tipo, c.defecto == Defecto::socket ? fs::file_type::socket : fs::file_type::fifo);
    if (lector >= 0)
        ::close(lector);
}

std::vector<CasoDefecto> casos_defecto() {
    std::vector<CasoDefecto> r;
    for (Defecto d :
         {Defecto::fifo, Defecto::fifo_con_lector, Defecto::socket, Defecto::cola_cortada})
        for (const std::string &f : ficheros_resultado())
            r.push_back({f, d});
    return r;
}

INSTANTIATE_TEST_SUITE_P(Tolvik, FicheroDefectuoso, ::testing::ValuesIn(casos_defecto()),
                         [](const ::testing::TestParamInfo<CasoDefecto> &info) {
                             return info.param.fichero.substr(0, info.param.fichero.size() - 4) +
                                    "_" + nombre_defecto(info.param.defecto);
                         });

// --- A console that cannot be written ---------------------------------------------------------

// tolvik's standard output is a pipe whose reader has gone; SIGPIPE at its default or ignored.
int tolvik_a_tuberia_cerrada(const fs::path &dir, bool ignora_sigpipe, const fs::path &error) {
    int tubo[2];
    if (::pipe(tubo) != 0)
        return -1;
    ::close(tubo[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fe = ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fe < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(tubo[1], 1) < 0 || ::dup2(fe, 2) < 0)
            ::_exit(127);
        std::signal(SIGPIPE, ignora_sigpipe ? SIG_IGN : SIG_DFL);
        ::execl(BIN_TOLVIK, "tolvik", "2", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(tubo[1]);
    int estado = 0;
    if (pid < 0 || ::waitpid(pid, &estado, 0) != pid)
        return -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

// A console that does not take the whole report: the run appends nothing. /dev/full, or a
// pipe with SIGPIPE ignored: the error, exit 1. A pipe at SIGPIPE's default: that signal ends
// the run.
TEST(ConsolaQueNoSeEscribe, NoSeAnotaNada) {
    const std::string mensaje = "Error: no se puede escribir la salida estandar\n";
    struct Caso {
        const char *nombre;
        int codigo;
        std::string error;
    };
    const Caso casos[] = {
        {"dev_full", 1, mensaje},
        {"tuberia_cerrada", 128 + SIGPIPE, ""},
        {"tuberia_cerrada_sigpipe_ignorada", 1, mensaje},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path dir = ayuda::copia_ejemplo(std::string("_") + c.nombre);
        const fs::path error = dir.string() + ".error";
        int codigo;
        if (std::string(c.nombre) == "dev_full") {
            Orden o{dir, {BIN_TOLVIK, "2"}};
            o.salida = "/dev/full";
            codigo = corre_una(o).codigo;
        } else {
            codigo = tolvik_a_tuberia_cerrada(dir, c.codigo == 1, error);
        }
        EXPECT_EQ(codigo, c.codigo);
        EXPECT_EQ(lee_fichero(error), c.error);
        EXPECT_EQ(ayuda::contenido(dir), std::set<std::string>(ayuda::ficheros_entrada().begin(),
                                                               ayuda::ficheros_entrada().end()));
    }
}

// `tolvik | head -1`: the reader takes the first line; the run either appends its whole record
// or, ended by SIGPIPE, nothing.
TEST(ConsolaQueNoSeEscribe, LectorQueCierraPronto) {
    for (int vez = 0; vez < 5; ++vez) {
        const fs::path dir = ayuda::copia_ejemplo("_" + std::to_string(vez));
        ASSERT_EQ(ayuda::sistema(dir, std::string("'") + BIN_TOLVIK + "' 2 | head -1 >primera"), 0);
        EXPECT_EQ(lee_fichero(dir / "primera"), "CALCULO DE COORDENADAS APROXIMADAS\n");
        const std::vector<RegistroEjecucion> r = ayuda::lee_registros(dir);
        EXPECT_TRUE(r.empty() || r == std::vector<RegistroEjecucion>{referencia(2)});
    }
}

} // namespace
