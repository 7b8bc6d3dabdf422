// Output files: the matrix file layout, files that cannot be written, and the run's five records
// appended whole or not at all, under a lock.
#include "anexo.hpp"
#include "ayuda_ejecucion.hpp"
#include "error.hpp"
#include "fichero_matriz.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <set>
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
    return {{"Matriz_R_a.txt", "     1.000 \n\n", true},
            {"Matriz_R_d.txt", "     2.000 \n\n", true},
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

std::string mensaje_de_anexo(const fs::path &dir) {
    try {
        anexa_registros(dir, registros_de_prueba());
    } catch (const ErrorEjecucion &e) {
        return e.what();
    }
    return "";
}

// A result file that is not a regular file stops the append before any byte, naming it; every
// other file keeps its content and the directory gains nothing.
TEST(AnexaRegistros, FicheroNoRegularNoAnexaNada) {
    for (const ayuda::Averia averia : {ayuda::Averia::directorio, ayuda::Averia::disco_lleno}) {
        for (const std::string &roto : ayuda::ficheros_resultado()) {
            SCOPED_TRACE(roto +
                         (averia == ayuda::Averia::directorio ? " directory" : " /dev/full"));
            const fs::path dir = ayuda::directorio_limpio();
            for (const std::string &f : ayuda::ficheros_resultado())
                ayuda::escribe_fichero(dir / f, "bloque anterior de " + f + "\n\n");
            ayuda::averia(dir / roto, averia);
            const auto antes = lee_los_demas(dir, roto);
            const auto nombres = ayuda::contenido(dir);
            EXPECT_EQ(mensaje_de_anexo(dir),
                      "Error: el fichero " + roto + " no es un fichero regular");
            EXPECT_EQ(lee_los_demas(dir, roto), antes);
            EXPECT_EQ(ayuda::contenido(dir), nombres);
        }
    }
}

// Without earlier files a failed append leaves no file behind.
TEST(AnexaRegistros, FalloSinFicherosPreviosNoDejaFicheros) {
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::averia(dir / "TestChiCuadrado.txt", ayuda::Averia::disco_lleno);
    EXPECT_THROW(anexa_registros(dir, registros_de_prueba()), ErrorEjecucion);
    EXPECT_EQ(ayuda::contenido(dir), std::set<std::string>{"TestChiCuadrado.txt"});
}

// A symbolic link to a regular file is appended through.
TEST(AnexaRegistros, EnlaceAFicheroRegular) {
    const fs::path dir = ayuda::directorio_limpio();
    ayuda::escribe_fichero(dir / "sigmas_guardadas.txt", "0.1000000\n");
    fs::create_symlink("sigmas_guardadas.txt", dir / "Sigma.txt");
    EXPECT_EQ(mensaje_de_anexo(dir), "");
    EXPECT_TRUE(fs::is_symlink(dir / "Sigma.txt"));
    EXPECT_EQ(ayuda::lee_fichero(dir / "sigmas_guardadas.txt"), "0.1000000\n0.5000000\n");
}

// The journal a killed append leaves, as the next append finds it. A whole one cuts every file
// that its name still holds back to its recorded length (never lengthening one) and removes the
// files the run made; a file put in another's place keeps its records. One cut short (the run was
// killed while making or writing it, before any record) is dropped. Either way the new records
// follow. A damaged journal, or a file of its name that is not a journal, stops the append,
// naming it, with everything left as it was.
TEST(AnexaRegistros, DiarioQueDejaUnaEjecucionMatada) {
    const std::string previo_a = "     9.000 \n\n", previo_s = "0.9000000\n";
    const std::string parcial_a = "     7.0", parcial_s = "0.7000000\n",
                      parcial_d = "     5.000 \n";
    // What a user puts in a file's place after the kill.
    const std::string otro_a = "     1.000 \n\n     2.000 \n\n", otro_d = "     3.000 \n\n";
    enum class Fin { sigue, danado, ajeno };
    enum class Cambio { ninguno, otro_r_a, otro_r_d };
    struct Caso {
        std::string nombre;
        // The journal from its entries: {a} the identity of R_a, {s} of Sigma, {d} of R_d.
        std::string diario;
        bool con_parciales; // the killed run had appended part of its record, and made R_d
        Cambio cambio;      // a file put in place of one the journal names
        Fin fin;
    };
    const std::string entradas = std::to_string(previo_a.size()) + " {a} Matriz_R_a.txt\n" +
                                 std::to_string(previo_s.size()) + " {s} Sigma.txt\nfin\n";
    const std::string entero = ayuda::cabecera_diario + entradas + "creado {d} Matriz_R_d.txt\n";
    const std::string sin_creado = ayuda::cabecera_diario + entradas;
    const Caso casos[] = {
        {"entero", entero, true, Cambio::ninguno, Fin::sigue},
        {"otro_en_el_sitio_de_uno_recortable", entero, true, Cambio::otro_r_a, Fin::sigue},
        {"otro_en_el_sitio_de_uno_creado", entero, true, Cambio::otro_r_d, Fin::sigue},
        {"cortado_antes_del_fin", ayuda::cabecera_diario + entradas.substr(0, entradas.size() - 4),
         false, Cambio::ninguno, Fin::sigue},
        {"cortado_en_el_fin", sin_creado.substr(0, sin_creado.size() - 1), false, Cambio::ninguno,
         Fin::sigue},
        {"vacio", "", false, Cambio::ninguno, Fin::sigue},
        {"cabecera_cortada", ayuda::cabecera_diario.substr(0, 10), false, Cambio::ninguno,
         Fin::sigue},
        {"solo_la_cabecera", ayuda::cabecera_diario, false, Cambio::ninguno, Fin::sigue},
        {"mas_largo_que_los_ficheros",
         ayuda::cabecera_diario + "999 {a} Matriz_R_a.txt\n999 {s} Sigma.txt\nfin\n", false,
         Cambio::ninguno, Fin::sigue},
        {"fichero_desconocido", ayuda::cabecera_diario + "3 {s} Modelo_sintetico.txt\nfin\n", true,
         Cambio::ninguno, Fin::danado},
        {"longitud_no_numerica", ayuda::cabecera_diario + "3x {s} Sigma.txt\nfin\n", true,
         Cambio::ninguno, Fin::danado},
        {"identidad_incompleta", ayuda::cabecera_diario + "3 65024 12 Sigma.txt\nfin\n", true,
         Cambio::ninguno, Fin::danado},
        {"fichero_repetido", sin_creado + "creado {s} Sigma.txt\n", true, Cambio::ninguno,
         Fin::danado},
        {"creado_antes_del_fin", ayuda::cabecera_diario + "creado {d} Matriz_R_d.txt\nfin\n", true,
         Cambio::ninguno, Fin::danado},
        {"linea_cortada_tras_el_fin", entero.substr(0, entero.size() - 1), true, Cambio::ninguno,
         Fin::danado},
        {"formato_anterior", "11 Matriz_R_a.txt\nausente Sigma.txt\nfin\n", true, Cambio::ninguno,
         Fin::ajeno},
        {"texto_del_usuario", "notas de la serie\n", true, Cambio::ninguno, Fin::ajeno},
        {"cabecera_de_mas", ayuda::cabecera_diario + std::string(70000, '\n'), true,
         Cambio::ninguno, Fin::danado},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const fs::path dir = ayuda::directorio_limpio("_" + caso.nombre);
        ayuda::escribe_fichero(dir / "Matriz_R_a.txt",
                               previo_a + (caso.con_parciales ? parcial_a : ""));
        ayuda::escribe_fichero(dir / "Sigma.txt", previo_s + (caso.con_parciales ? parcial_s : ""));
        if (caso.con_parciales)
            ayuda::escribe_fichero(dir / "Matriz_R_d.txt", parcial_d);
        std::string diario = caso.diario;
        for (const auto &[marca, fichero] :
             {std::pair{"{a}", "Matriz_R_a.txt"}, {"{s}", "Sigma.txt"}, {"{d}", "Matriz_R_d.txt"}})
            for (std::size_t k; (k = diario.find(marca)) != std::string::npos;)
                diario.replace(k, 3, ayuda::identidad(dir / fichero));
        ayuda::escribe_fichero(dir / "Anexo_en_curso.diario", diario);
        // A file put in place of the one the journal names: the old one moved aside, kept.
        if (caso.cambio != Cambio::ninguno) {
            const std::string nombre =
                caso.cambio == Cambio::otro_r_a ? "Matriz_R_a.txt" : "Matriz_R_d.txt";
            fs::rename(dir / nombre, dir / ("viejo_" + nombre));
            ayuda::escribe_fichero(dir / nombre, caso.cambio == Cambio::otro_r_a ? otro_a : otro_d);
        }
        const auto antes = ayuda::lee_resultados(dir);

        const std::string mensaje = mensaje_de_anexo(dir);
        if (caso.fin != Fin::sigue) {
            EXPECT_EQ(mensaje, caso.fin == Fin::danado
                                   ? "Error: el fichero Anexo_en_curso.diario esta danado"
                                   : "Error: el fichero Anexo_en_curso.diario del directorio " +
                                         dir.string() +
                                         " no es un diario de anexo; se deja como "
                                         "esta");
            EXPECT_EQ(ayuda::lee_resultados(dir), antes);
            EXPECT_EQ(ayuda::lee_fichero(dir / "Anexo_en_curso.diario"), diario);
            continue;
        }
        EXPECT_EQ(mensaje, "");
        const std::vector<Registro> nuevos = registros_de_prueba();
        EXPECT_EQ(ayuda::lee_fichero(dir / "Matriz_R_a.txt"),
                  (caso.cambio == Cambio::otro_r_a ? otro_a : previo_a) + nuevos[0].texto);
        EXPECT_EQ(ayuda::lee_fichero(dir / "Matriz_R_d.txt"),
                  (caso.cambio == Cambio::otro_r_d ? otro_d : "") + nuevos[1].texto);
        EXPECT_EQ(ayuda::lee_fichero(dir / "Sigma.txt"), previo_s + nuevos[2].texto);
        for (std::size_t i = 3; i < nuevos.size(); ++i)
            EXPECT_EQ(ayuda::lee_fichero(dir / nuevos[i].fichero), nuevos[i].texto);
        // The file moved aside is not the journal's business.
        if (caso.cambio == Cambio::otro_r_a) {
            EXPECT_EQ(ayuda::lee_fichero(dir / "viejo_Matriz_R_a.txt"), previo_a + parcial_a);
        }
        if (caso.cambio == Cambio::otro_r_d) {
            EXPECT_EQ(ayuda::lee_fichero(dir / "viejo_Matriz_R_d.txt"), parcial_d);
        }
        EXPECT_FALSE(fs::exists(dir / "Anexo_en_curso.diario"));
    }
}

// A result file must end with a whole record before anything is appended: a line end, and for
// the residual files the empty line that closes a block.
TEST(AnexaRegistros, ColaIncompletaNoAnexaNada) {
    struct Caso {
        std::string fichero;
        std::string texto;
        bool entero;
    };
    const Caso casos[] = {
        {"Matriz_R_a.txt", "     1.000 \n\n", true},
        {"Matriz_R_a.txt", "\n", true}, // a block without rows
        {"Matriz_R_a.txt", "     1.000 \n", false},
        {"Matriz_R_a.txt", "     1.000 ", false},
        {"Matriz_R_d.txt", "     1.000 \n\n     2.0", false},
        {"Matriz_R_d.txt", "     1.000 \n\n     2.000 \n", false},
        {"Sigma.txt", "0.1000000\n", true},
        {"Sigma.txt", "0.1000000\n0.2", false},
        {"Aceptada_denegada_angulos.txt", "  1", false},
        {"TestChiCuadrado.txt", "\n", true},
        {"TestChiCuadrado.txt", "     3.000\n     4.000", false},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.fichero + " \"" + caso.texto + "\"");
        const fs::path dir = ayuda::directorio_limpio();
        ayuda::escribe_fichero(dir / caso.fichero, caso.texto);
        const std::string mensaje = mensaje_de_anexo(dir);
        if (caso.entero) {
            EXPECT_EQ(mensaje, "");
            for (const Registro &r : registros_de_prueba())
                if (r.fichero == caso.fichero) {
                    EXPECT_EQ(ayuda::lee_fichero(dir / r.fichero), caso.texto + r.texto);
                }
        } else {
            EXPECT_EQ(mensaje,
                      "Error: el fichero " + caso.fichero + " termina en un registro incompleto");
            EXPECT_EQ(ayuda::contenido(dir), std::set<std::string>{caso.fichero});
            EXPECT_EQ(ayuda::lee_fichero(dir / caso.fichero), caso.texto);
        }
    }
}

// A run holds an exclusive lock on the directory while it appends: while another holder keeps
// it, nothing is appended to any file; once it is released the whole record goes in.
TEST(AnexaRegistros, EsperaAlCerrojoDelDirectorio) {
    const fs::path dir = ayuda::directorio_limpio();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::atomic<bool> hecho{false};
    std::thread t([&] {
        anexa_registros(dir, registros_de_prueba());
        hecho = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(hecho.load());
    EXPECT_TRUE(ayuda::contenido(dir).empty());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    t.join();
    EXPECT_TRUE(hecho.load());
    for (const Registro &r : registros_de_prueba())
        EXPECT_EQ(ayuda::lee_fichero(dir / r.fichero), r.texto) << r.fichero;
    EXPECT_EQ(ayuda::contenido(dir).size(), registros_de_prueba().size());
}

} // namespace
