// Start-up of a run: the seed, the banner, the mode and ellipsoid menus with their answers, the
// ellipsoid derivation and the ending on an ellipsoid that is not valid.
#include "ayuda_ejecucion.hpp"
#include "entrada.hpp"
#include "error.hpp"

#include <GeographicLib/Ellipsoid.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ayuda::banner;
using ayuda::contenido;
using ayuda::Corrida;
using ayuda::menu_elipsoide;
using ayuda::menu_modo;

const std::string parametros = "\nIntroduce los parametros del Elipsoide que desees: \na:1/f:";
const std::string mensaje_elipsoide = "Por favor introduce un elipsoide. \n";

void arranca(Ejecucion &ej, const std::vector<std::string> &argumentos = {}) {
    std::vector<const char *> argv{"parvane"};
    for (const std::string &a : argumentos)
        argv.push_back(a.c_str());
    arranque(ej, static_cast<int>(argv.size()), argv.data());
}

// The ellipsoid phase; the message of the error it ends with, if it does.
std::optional<std::string> elige(Ejecucion &ej) {
    try {
        eleccion_elipsoide(ej);
    } catch (const ErrorEjecucion &e) {
        return e.what();
    }
    return std::nullopt;
}

// The record by the derivation's written order of operations.
Elipsoide derivado(double a, double f, double latitud1, double latitud2) {
    Elipsoide el;
    el.semieje_mayor = a;
    el.aplanamiento = f;
    const double b = a - (a * f);
    el.semieje_menor = b;
    el.excentricidad = std::sqrt((2.0 - f) * f);
    el.segunda_excentricidad = std::sqrt((a * a - b * b) / (b * b));
    el.latitud_media = (latitud1 + latitud2) / 2.0;
    const double e2 = el.excentricidad * el.excentricidad;
    const double phi = (std::acos(-1.0) * el.latitud_media) / 180.0;
    const double s = std::sin(phi);
    const double w = 1.0 - e2 * (s * s);
    el.gran_normal = a / std::sqrt(w);
    return el;
}

const double wgs84_a = 6378137.0, wgs84_f = 0.0033528106647474805;
const double internacional_a = 6378388.0, internacional_f = 0.003367003367003367;

} // namespace

TEST(Semilla, ArgumentoDeLaLineaDeOrdenes) {
    struct Caso {
        std::vector<std::string> argumentos;
        int32_t semilla;
        uint32_t estado;
    };
    const Caso casos[] = {
        {{}, 2, 2u},
        {{"17"}, 17, 17u},
        {{"abc"}, 0, 0u},
        {{""}, 0, 0u},
        {{"12abc"}, 12, 12u},
        {{" -3"}, -3, 4294967293u},
        {{"\t+8"}, 8, 8u},
        {{"-1"}, -1, 4294967295u},
        {{"-"}, 0, 0u},
        {{"010"}, 10, 10u}, // decimal only: no octal
        {{"0x10"}, 0, 0u},  // nor hexadecimal
        {{"99999999999"}, 2147483647, 2147483647u},
        {{"2147483648"}, 2147483647, 2147483647u},
        {{"-2147483648"}, std::numeric_limits<int32_t>::min(), 2147483648u},
        {{"-99999999999"}, std::numeric_limits<int32_t>::min(), 2147483648u},
        {{"123456789012345678901234567890"}, 2147483647, 2147483647u},
        {{"-123456789012345678901234567890"}, std::numeric_limits<int32_t>::min(), 2147483648u},
        {{"17", "5"}, 17, 17u},
        {{"abc", "5"}, 0, 0u},
    };
    for (const Caso &c : casos) {
        std::string nombre;
        for (const std::string &a : c.argumentos)
            nombre += "[" + a + "]";
        Corrida g(DIR_TEMPORAL, "0\n");
        arranca(g.ej, c.argumentos);
        EXPECT_EQ(g.ej.semilla, c.semilla) << nombre;
        EXPECT_EQ(g.ej.generador.estado, c.estado) << nombre;
    }
}

TEST(Arranque, BannerYMenusByteAByte) {
    Corrida g(DIR_TEMPORAL, "1\n2\n");
    arranca(g.ej);
    EXPECT_EQ(g.salida.str(), banner + menu_modo);
    EXPECT_FALSE(elige(g.ej));
    EXPECT_EQ(g.salida.str(), banner + menu_modo + menu_elipsoide);

    Corrida p(DIR_TEMPORAL, "1\n3\n6378137\n298.257223563\n");
    arranca(p.ej);
    EXPECT_FALSE(elige(p.ej));
    EXPECT_EQ(p.salida.str(), banner + menu_modo + menu_elipsoide + parametros);
}

TEST(Arranque, SinMenusModoTestYWGS84SinLeerLaConsola) {
    Corrida g(configuracion_tolvik(), DIR_TEMPORAL, "0\n1\n");
    g.ej.latitud1 = 40.0;
    g.ej.latitud2 = 40.5;
    arranca(g.ej, {"9"});
    EXPECT_EQ(g.ej.semilla, 9);
    EXPECT_EQ(g.ej.modo_test, 1);
    EXPECT_FALSE(elige(g.ej));
    EXPECT_EQ(g.ej.sol, 2);
    EXPECT_EQ(g.ej.Elegido, derivado(wgs84_a, wgs84_f, 40.0, 40.5));
    EXPECT_EQ(g.salida.str(), banner);
    std::string resto;
    std::getline(g.entrada, resto, '\0');
    EXPECT_EQ(resto, "0\n1\n");
}

// Answers are read across line ends, with 0x and 0 prefixes; a text that is not a number stays
// in the input for the next read.
TEST(Menus, Respuestas) {
    struct Caso {
        std::string entrada;
        uint8_t modo;
        int32_t sol;
        bool valido;
    };
    const Caso casos[] = {
        {"0\n2\n", 0, 2, true},
        {"1\n2\n", 1, 2, true},
        {"256\n2\n", 0, 2, true},
        {"257\n1\n", 1, 1, true},
        {"2\n2\n", 2, 2, true},
        {"-1\n2\n", 255, 2, true},
        {"+1\n+2\n", 1, 2, true},
        {"1 2\n", 1, 2, true},
        {"1 2", 1, 2, true},
        {"\n\n  \t1\n\n\n   2", 1, 2, true},
        {"0x1\n0x2\n", 1, 2, true},
        {"0X100\n0X1\n", 0, 1, true},
        {"0x10\n2\n", 16, 2, true},
        {"010\n02\n", 8, 2, true},
        {"0\n01\n", 0, 1, true},
        {"1abc\n2\n", 1, 0, false},
        {"08\n", 0, 8, false},
        {"2.5\n2\n", 2, 0, false},
        {"Real\n2\n", 1, 0, false},
        {"-x\n2\n", 1, 0, false},
        {"-\n2\n", 1, 0, false}, // the sign stays in the input too

        // The mode takes the low eight bits of an answer of any length.
        {"4294967296\n2\n", 0, 2, true},
        {"4294967297\n2\n", 1, 2, true},
        {"4294967298\n2\n", 2, 2, true},
        {"123456789012345678901234567890\n2\n", 210, 2, true},
        {"-123456789012345678901234567890\n2\n", 46, 2, true},
        {"-256\n2\n", 0, 2, true},
        {"-255\n2\n", 1, 2, true},
        {"-4294967297\n2\n", 255, 2, true},
        {"0x100000001\n2\n", 1, 2, true},
        {"0x1FFFFFFFFFFFFFFFFFFFFFF02\n2\n", 2, 2, true},
        {"040000000001\n2\n", 1, 2, true},
        // The ellipsoid answer stays clamped to 32 bits: modulo 2^32 these would choose WGS84
        // and the International ellipsoid.
        {"0\n4294967298\n", 0, 2147483647, false},
        {"0\n-4294967295\n", 0, -2147483647 - 1, false},

        {"", 1, 0, false},
        {"0\n", 0, 0, false},
        {"0\n4\n", 0, 4, false},
        {"0\n0\n", 0, 0, false},
        {"0\n-2\n", 0, -2, false},
        {"0\n0x102\n", 0, 258, false},
    };
    for (const Caso &c : casos) {
        Corrida g(DIR_TEMPORAL, c.entrada);
        arranca(g.ej);
        EXPECT_EQ(g.ej.modo_test, c.modo) << c.entrada;
        const std::optional<std::string> error = elige(g.ej);
        EXPECT_EQ(g.ej.sol, c.sol) << c.entrada;
        if (c.valido) {
            EXPECT_FALSE(error) << c.entrada;
            EXPECT_EQ(g.salida.str(), banner + menu_modo + menu_elipsoide) << c.entrada;
        } else {
            EXPECT_EQ(error, "Error: elipsoide no valido") << c.entrada;
            EXPECT_EQ(g.salida.str(), banner + menu_modo + menu_elipsoide + mensaje_elipsoide)
                << c.entrada;
            EXPECT_EQ(g.ej.Elegido, Elipsoide{}) << c.entrada;
        }
    }
}

// Answers the fuzzer turned up, read straight by the two readers: the value read and the text
// left for the next read. A text that is no number gives up only its white space. (A lone sign
// and a digit past the octal ones are in Menus.Respuestas.)
TEST(Menus, RespuestasMalformadasDejanElRestoParaLaSiguienteLectura) {
    struct Caso {
        bool real; // lee_real, else lee_entero
        const char *entrada;
        std::optional<double> valor;
        const char *resto;
    };
    const Caso casos[] = {
        {true, " \t-.'", std::nullopt, "-.'"},
        {true, "+.e5", std::nullopt, "+.e5"},
        {true, "-x", std::nullopt, "-x"},
        {true, ".x", std::nullopt, ".x"},
        {true, "\r\n-.5z", -0.5, "z"},
        {true, "1e+x", 1.0, "x"},
        {false, "00xg", 0, "xg"},
        {false, "0xg", 0, "g"},
        {false, "0X1fz", 31, "z"},
        {false, "-0x", 0, ""},
        {false, "09", 0, "9"},
        {false, "-", std::nullopt, "-"},
    };
    for (const Caso &c : casos) {
        std::istringstream in(c.entrada);
        if (c.real)
            EXPECT_EQ(lee_real(in), c.valor) << c.entrada;
        else
            EXPECT_EQ(lee_entero(in), c.valor) << c.entrada;
        in.clear();
        const std::string resto{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        EXPECT_EQ(resto, c.resto) << c.entrada;
    }
}

TEST(Elipsoide, DerivacionEnElOrdenEscrito) {
    struct Caso {
        std::string respuesta;
        double a, f, latitud1, latitud2;
    };
    const Caso casos[] = {
        {"1", internacional_a, internacional_f, 40.0, 40.0},
        {"2", wgs84_a, wgs84_f, 40.0, 40.0},
        {"2", wgs84_a, wgs84_f, 40.403429333333335, 40.40596297222222},
        {"1", internacional_a, internacional_f, -33.25, 12.5},
        // Latitudes where e*e and (2 - f)*f give different prime-vertical radii.
        {"2", wgs84_a, wgs84_f, 46.49, 46.49},
        {"1", internacional_a, internacional_f, 33.13, 33.13},
    };
    for (const Caso &c : casos) {
        Corrida g(DIR_TEMPORAL, "0\n" + c.respuesta + "\n");
        g.ej.latitud1 = c.latitud1;
        g.ej.latitud2 = c.latitud2;
        arranca(g.ej);
        ASSERT_FALSE(elige(g.ej));
        const Elipsoide &el = g.ej.Elegido;
        EXPECT_EQ(el, derivado(c.a, c.f, c.latitud1, c.latitud2)) << c.respuesta;
        EXPECT_EQ(el.semieje_menor, c.a - c.a * c.f);

        // Against GeographicLib; bounds from a few roundings, the second eccentricity's
        // cancellation in a*a - b*b, and the squared first eccentricity.
        const GeographicLib::Ellipsoid ref(c.a, c.f);
        const double eps = std::numeric_limits<double>::epsilon();
        const double a2 = c.a * c.a, b2 = el.semieje_menor * el.semieje_menor;
        EXPECT_NEAR(el.semieje_menor, ref.PolarRadius(), 4 * eps * c.a);
        EXPECT_NEAR(el.excentricidad * el.excentricidad, ref.EccentricitySq(),
                    8 * eps * ref.EccentricitySq());
        EXPECT_NEAR(el.segunda_excentricidad * el.segunda_excentricidad, ref.SecondEccentricitySq(),
                    8 * eps * a2 / (a2 - b2) * ref.SecondEccentricitySq());
        EXPECT_NEAR(el.gran_normal, ref.TransverseCurvatureRadius(el.latitud_media),
                    16 * eps * el.gran_normal);
    }
}

TEST(Elipsoide, TercerRespuestaReproduceLasOtrasDos) {
    struct Caso {
        std::string parametros;
        std::string igual_a;
    };
    const Caso casos[] = {
        {"6378137\n298.257223563\n", "2"}, {"6378388\n297\n", "1"},
        {" 6378137 298.257223563", "2"},   {"6.378388e6\n+2.97E2\n", "1"},
        {"6378388.0\n297.\n", "1"},
    };
    for (const Caso &c : casos) {
        Corrida tercera(DIR_TEMPORAL, "1\n3\n" + c.parametros);
        Corrida fija(DIR_TEMPORAL, "1\n" + c.igual_a + "\n");
        for (Corrida *g : {&tercera, &fija}) {
            g->ej.latitud1 = 40.403429333333335;
            g->ej.latitud2 = 40.40596297222222;
            arranca(g->ej);
            ASSERT_FALSE(elige(g->ej)) << c.parametros;
        }
        EXPECT_EQ(tercera.ej.sol, 3);
        EXPECT_EQ(tercera.ej.Elegido, fija.ej.Elegido) << c.parametros;
        EXPECT_EQ(tercera.salida.str(), banner + menu_modo + menu_elipsoide + parametros);
    }
}

// An answer outside 1 to 3, or typed parameters that describe no ellipsoid: the message, then the
// error on standard error and exit code 1, before the observation file is looked for.
TEST(Elipsoide, ElipsoideNoValidoTerminaLaEjecucion) {
    struct Caso {
        std::string entrada;
        bool con_parametros;
    };
    const Caso casos[] = {
        {"0\n4\n", false},
        {"0\n0\n", false},
        {"0\n-1\n", false},
        {"0\nWGS84\n", false},
        {"Real\n2\n", false}, // the word is met again by the ellipsoid menu
        {"0\n", false},
        {"0\n3\n0\n298\n", true},
        {"0\n3\n-6378137\n298\n", true},
        {"0\n3\n6378137\n1\n", true},
        {"0\n3\n6378137\n0.5\n", true},
        {"0\n3\n6378137\n0\n", true},
        {"0\n3\n6378137\n-298\n", true},
        {"0\n3\n1e999\n298\n", true},
        {"0\n3\n6378137\n1e999\n", true},
        {"0\n3\nx\n", true},
        {"0\n3\n6378137\n", true},
    };
    const fs::path dir = ayuda::directorio_limpio();
    for (const char *f : {"CARACTERISTICAS_ESTACION.txt", "COORDENADAS_MODELO_SINTETICO.txt"})
        fs::copy_file(fs::path(DIR_EJEMPLO) / f, dir / f);
    const std::set<std::string> antes = contenido(dir);
    for (const Caso &c : casos) {
        const ayuda::Resultado r =
            ayuda::ejecuta_en_proceso(configuracion_parvane(), dir, c.entrada);
        EXPECT_EQ(r.codigo, 1) << c.entrada;
        EXPECT_EQ(r.salida, banner + menu_modo + menu_elipsoide +
                                (c.con_parametros ? parametros : "") + mensaje_elipsoide)
            << c.entrada;
        EXPECT_EQ(r.error, "Error: elipsoide no valido\n") << c.entrada;
        EXPECT_EQ(contenido(dir), antes) << c.entrada;
    }
}

// A long mode answer runs the mode its low eight bits name: the records of the whole run are
// those of the short answer.
TEST(Menus, RespuestaLargaDelModoDaLosRegistrosDeLaCorta) {
    struct Caso {
        std::string larga, corta;
    };
    const Caso casos[] = {
        {"4294967296\n2\n", "0\n2\n"},
        {"4294967297\n2\n", "1\n2\n"},
        {"-4294967295\n2\n", "1\n2\n"},
        {"1000000000000000000000000000000\n2\n", "0\n2\n"}, // 10^30 = 2^30 * 5^30
    };
    std::map<std::string, std::map<std::string, std::string>> registros;
    int32_t n = 0;
    for (const Caso &c : casos) {
        for (const std::string &respuesta : {c.larga, c.corta}) {
            const fs::path dir = ayuda::copia_ejemplo("." + std::to_string(n++));
            const ayuda::Resultado r =
                ayuda::ejecuta_en_proceso(configuracion_parvane(), dir, respuesta, {"7"});
            ASSERT_EQ(r.codigo, 0) << respuesta << r.error;
            registros[respuesta] = ayuda::lee_resultados(dir);
        }
        EXPECT_EQ(registros[c.larga], registros[c.corta]) << c.larga;
    }
    // The two modes leave different records, so the comparisons above tell them apart.
    EXPECT_NE(registros["0\n2\n"], registros["1\n2\n"]);
}

// Any exception that reaches the run ends it with one "Error:" line and exit code 1, the
// console written so far kept: a console stream that throws while the mode answer is read.
TEST(Ejecucion, CualquierExcepcionTerminaConError) {
    // Throws on the first character asked for.
    struct FlujoQueLanza : std::streambuf {
        std::function<void()> lanza;
        explicit FlujoQueLanza(std::function<void()> l) : lanza(std::move(l)) {}
        int_type underflow() override {
            lanza();
            return traits_type::eof();
        }
    };
    struct Caso {
        const char *que;
        std::function<void()> lanza; // none: the stream's own failure at the end of the input
        std::string error;
    };
    const std::string ajena = "Error: fallo interno inesperado: ";
    const Caso casos[] = {
        {"std::runtime_error", [] { throw std::runtime_error("consola perdida"); },
         ajena + "consola perdida\n"},
        {"std::bad_alloc", [] { throw std::bad_alloc(); },
         "Error: memoria insuficiente para esta red\n"},
        {"ErrorEjecucion", [] { throw ErrorEjecucion{"Error: mensaje propio"}; },
         "Error: mensaje propio\n"},
        {"int", [] { throw 42; }, "Error: fallo interno inesperado de tipo desconocido\n"},
        {"std::ios_base::failure", nullptr, ""},
    };
    for (const Caso &c : casos) {
        const fs::path dir = ayuda::copia_ejemplo(std::string(".") + c.que);
        const std::set<std::string> antes = contenido(dir);
        std::optional<FlujoQueLanza> flujo;
        const auto g = ayuda::corre(configuracion_parvane(), dir, "", {}, [&](ayuda::Corrida &k) {
            if (c.lanza) {
                flujo.emplace(c.lanza);
                k.entrada.std::ios::rdbuf(&*flujo);
                k.entrada.exceptions(std::ios::badbit);
            } else {
                k.entrada.exceptions(std::ios::badbit | std::ios::failbit);
            }
        });
        EXPECT_EQ(g->codigo, 1) << c.que;
        EXPECT_EQ(g->salida.str(), banner + menu_modo) << c.que;
        const std::string error = g->error.str();
        if (c.lanza) {
            EXPECT_EQ(error, c.error) << c.que;
        } else {
            EXPECT_EQ(error.rfind(ajena, 0), 0u) << error;
            EXPECT_GT(error.size(), ajena.size() + 1) << error;
            EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
        }
        EXPECT_EQ(contenido(dir), antes) << c.que;
    }
}
