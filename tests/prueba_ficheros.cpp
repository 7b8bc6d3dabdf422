// Output files: the matrix file layout, files that cannot be written, and the run's five records
// appended whole or not at all, under a lock.
#include "ayuda_ejecucion.hpp"
#include "error.hpp"
#include "ficheros.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ayuda::matriz_de;

// The layout by hand: one line per row, each element in its format, the field widening for
// values longer than nine characters.
TEST(FicheroMatriz, FormatoPorElementoYFilaPorLinea) {
    const Matriz m = matriz_de({{1.25, -3.0}, {123456.789, 0.0}, {-0.0004, 1e7}});
    struct Caso {
        const char *formato;
        const char *texto;
    };
    const Caso casos[] = {
        {" %9.1lf ", "       1.2       -3.0 \n  123456.8        0.0 \n      -0.0  10000000.0 \n"},
        {" %9.3lf ",
         "     1.250     -3.000 \n 123456.789      0.000 \n    -0.000  10000000.000 \n"},
        {" %9.5lf ",
         "   1.25000   -3.00000 \n 123456.78900    0.00000 \n  -0.00040  10000000.00000 \n"},
        {" %9.7lf ", " 1.2500000  -3.0000000 \n 123456.7890000  0.0000000 \n -0.0004000  "
                     "10000000.0000000 \n"},
        {" %9.3lf", "     1.250    -3.000\n 123456.789     0.000\n    -0.000 10000000.000\n"},
    };
    const fs::path dir = ayuda::directorio_limpio();
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.formato);
        EXPECT_EQ(texto_matriz(m, 0, 3, caso.formato), caso.texto);
        ayuda::escribe_fichero(dir / "m.txt", std::string(5000, 'x'));
        escribe_matriz(dir, "m.txt", m, caso.formato);
        EXPECT_EQ(ayuda::lee_fichero(dir / "m.txt"), caso.texto);
    }
    EXPECT_EQ(texto_matriz(m, 1, 2, " %9.3lf "), " 123456.789      0.000 \n");
    // A matrix without rows rewrites its file empty.
    escribe_matriz(dir, "m.txt", crea_matriz(0, 1), " %9.3lf");
    EXPECT_TRUE(fs::exists(dir / "m.txt"));
    EXPECT_EQ(ayuda::lee_fichero(dir / "m.txt"), "");
}

// A file that cannot be opened (a directory) or whose data cannot be flushed (/dev/full, the
// failure shows at the close) names the file.
TEST(FicheroMatriz, FicheroQueNoSePuedeEscribir) {
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::averia(dir / "directorio.txt", ayuda::Averia::directorio);
    ayuda::averia(dir / "lleno.txt", ayuda::Averia::disco_lleno);
    const Matriz m = matriz_de({{1, 2}, {3, 4}});
    for (const char *nombre : {"directorio.txt", "lleno.txt"}) {
        try {
            escribe_matriz(dir, nombre, m, " %9.3lf ");
            ADD_FAILURE() << nombre << ": no error";
        } catch (const ErrorEjecucion &e) {
            EXPECT_EQ(e.what(), std::string("Error: no se puede escribir el fichero ") + nombre);
        }
    }
}

const std::vector<Registro> registros_de_prueba() {
    return {{"Matriz_R_a.txt", "     1.000 \n\n"},
            {"Matriz_R_d.txt", "     2.000 \n\n"},
            {"Sigma.txt", "0.5000000\n"},
            {"Aceptada_denegada_angulos.txt", "  1\n"},
            {"TestChiCuadrado.txt", "     3.000\n"}};
}

std::map<std::string, std::string> lee_los_demas(const fs::path &dir, const std::string &excepto) {
    std::map<std::string, std::string> r;
    for (const std::string &f : ayuda::ficheros_resultado())
        if (f != excepto)
            r[f] = ayuda::lee_fichero(dir / f);
    return r;
}

// One record per run, whole or not at all: when any of the five files cannot be opened or
// written, the message names it and every other file is back at its former size.
TEST(AnexaRegistros, TodoONada) {
    for (const ayuda::Averia averia : {ayuda::Averia::directorio, ayuda::Averia::disco_lleno}) {
        for (const std::string &roto : ayuda::ficheros_resultado()) {
            SCOPED_TRACE(roto +
                         (averia == ayuda::Averia::directorio ? " directory" : " /dev/full"));
            const fs::path dir = ayuda::directorio_limpio();
            for (const std::string &f : ayuda::ficheros_resultado())
                ayuda::escribe_fichero(dir / f, "bloque anterior de " + f + "\n\n");
            ayuda::averia(dir / roto, averia);
            const auto antes = lee_los_demas(dir, roto);
            try {
                anexa_registros(dir, registros_de_prueba());
                ADD_FAILURE() << "no error";
            } catch (const ErrorEjecucion &e) {
                EXPECT_EQ(e.what(), "Error: no se puede escribir el fichero " + roto);
            }
            EXPECT_EQ(lee_los_demas(dir, roto), antes);
        }
    }
}

// Without earlier files a failed append leaves nothing behind that a reader could take for a
// record: each file is missing or empty.
TEST(AnexaRegistros, FalloSinFicherosPrevios) {
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::averia(dir / "TestChiCuadrado.txt", ayuda::Averia::disco_lleno);
    EXPECT_THROW(anexa_registros(dir, registros_de_prueba()), ErrorEjecucion);
    for (const std::string &f : ayuda::ficheros_resultado())
        if (f != "TestChiCuadrado.txt" && fs::exists(dir / f)) {
            EXPECT_EQ(ayuda::lee_fichero(dir / f), "") << f;
        }
}

// A run holds an exclusive lock on the first result file while it appends: while another
// holder keeps it, nothing is appended to any file; once it is released the whole record goes
// in.
TEST(AnexaRegistros, EsperaAlCerrojoDelPrimerFichero) {
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::escribe_fichero(dir / "Matriz_R_a.txt", "");
    const int fd = ::open((dir / "Matriz_R_a.txt").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::atomic<bool> hecho{false};
    std::thread t([&] {
        anexa_registros(dir, registros_de_prueba());
        hecho = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(hecho.load());
    for (const std::string &f : ayuda::ficheros_resultado())
        EXPECT_TRUE(!fs::exists(dir / f) || ayuda::lee_fichero(dir / f).empty()) << f;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    t.join();
    EXPECT_TRUE(hecho.load());
    for (const Registro &r : registros_de_prueba())
        EXPECT_EQ(ayuda::lee_fichero(dir / r.fichero), r.texto) << r.fichero;
}

} // namespace
