// The input files: line and field rules, number conversion, degrees-minutes-seconds, names taken
// exactly as cut, and the ending of a run on a file that cannot be opened.
#include "ayuda_ejecucion.hpp"
#include "entrada.hpp"
#include "error.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ayuda::banner;
using ayuda::con_cr;
using ayuda::con_crlf;
using ayuda::contenido;
using ayuda::Corrida;
using ayuda::menu_elipsoide;
using ayuda::menu_modo;
using ayuda::mismos_bits;

// Copies the seven station characteristics into an array in the order their fields appear on the
// line, so that each case can compare field k of the file with expected value k.
std::array<double, 7> como_tabla(const CaracteristicasEstacion &c) {
    return {c.aumentos,          c.sensibilidad,          c.apreciacion,
            c.sensibilidad_mira, c.sensibilidad_estacion, c.error_distanciometro,
            c.caracteristica_7};
}

// Adds the three parts as they stand, so a minus on the degrees does not carry to the minutes:
// dms(-3, -42, -15) is -3 - 0.7 - 0.0041667 = -3.7041667, while dms(-3, 42, 15) is -2.2958333. The
// grouping fixes the order of the roundings, which matters because the expectations compare
// exactly.
double dms(double grados, double minutos, double segundos) {
    return (grados + minutos / 60.0) + segundos / 3600.0;
}

} // namespace

// The line and field rules, through the station file: each case is a whole file and the seven
// values it leaves.
TEST(Campos, ReglasDeLineasYCampos) {
    // The seven values of the reference line "30;20;1;10;10;5;7;", and what is left when no line
    // supplies a number.
    const std::array<double, 7> datos = {30, 20, 1, 10, 10, 5, 7};
    const std::array<double, 7> ceros = {0, 0, 0, 0, 0, 0, 0};
    struct Caso {
        const char *que;
        std::string texto;
        std::array<double, 7> valores;
    };
    // Some outcomes traced: in "CR inside a line ends it" the last line is ";9;", so field 1 is
    // empty (0) and field 2 is 9. A mark after the first line makes the first field of that line
    // unreadable, so it gives 0. "5x" keeps its leading 5 and "1e" its 1. "0." followed by 300
    // zeros and then "1e301" is 1e-301 times 1e301, which is 1.
    const Caso casos[] = {
        {"a line", "30;20;1;10;10;5;7;\n", datos},
        {"last field without ;", "30;20;1;10;10;5;7\n", datos},
        {"last line without line end", "30;20;1;10;10;5;7;", datos},
        {"neither ; nor line end", "30;20;1;10;10;5;7", datos},
        {"CRLF", "30;20;1;10;10;5;7;\r\n", datos},
        {"CRLF, last field without ;", "30;20;1;10;10;5;7\r\n", datos},
        {"CR only: the last line decides", "1;2;3;4;5;6;8;\r30;20;1;10;10;5;7;\r", datos},
        {"CR only, blank lines", "\r\r30;20;1;10;10;5;7;\r \r\r", datos},
        {"CR CR LF", "1;2;3;4;5;6;8;\r\r\n30;20;1;10;10;5;7;\r\n", datos},
        {"CR inside a line ends it", "30;20;1;10;10;5;7;\n8\r;9;\n", {0, 9, 0, 0, 0, 0, 0}},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "30;20;1;10;10;5;7;\n",
         datos},
        {"byte-order mark, CRLF",
         "\xEF\xBB\xBF"
         "30;20;1;10;10;5;7;\r\n",
         datos},
        {"byte-order mark, CR only",
         "\xEF\xBB\xBF"
         "30;20;1;10;10;5;7;\r",
         datos},
        {"byte-order mark alone", "\xEF\xBB\xBF", ceros},
        {"byte-order mark, then a blank line", "\xEF\xBB\xBF\n30;20;1;10;10;5;7;\n", datos},
        {"a mark after the start is text",
         "30;20;1;10;10;5;7;\n\xEF\xBB\xBF"
         "1;2;3;\n",
         {0, 2, 3, 0, 0, 0, 0}},
        {"half a mark is text",
         "\xEF\xBB"
         "30;20;\n",
         {0, 20, 0, 0, 0, 0, 0}},
        {"blanks, letters, empty, -0", " 5;\t6;  +7;5x;abc;;-0;\n", {5, 6, 7, 5, 0, 0, -0.0}},
        {"exponents and points",
         "1e3;2.5E-2;-1.5e+2;1e;.5;5.;-.25;\n",
         {1000, 0.025, -150, 1, 0.5, 5, -0.25}},
        {"no number", "- 5;+-5;.;e5;x1;;\t;\n", ceros},
        {"comma is no decimal point", "2,5;1.5;\n", {2, 1.5, 0, 0, 0, 0, 0}},
        {"missing fields are empty", "30;20;\n", {30, 20, 0, 0, 0, 0, 0}},
        {"no ; at all", "7\n", {7, 0, 0, 0, 0, 0, 0}},
        {"empty file", "", ceros},
        {"only blank lines", "\n \n\t\r\n", ceros},
        {"blank line after the data", "30;20;1;10;10;5;7;\n\n", datos},
        {"white space lines around the data", "  \n30;20;1;10;10;5;7;\n   \t \n \r\n\n", datos},
        {"the last line decides", "1;2;3;4;5;6;8;\n30;20;1;10;10;5;7;\n", datos},
        {"a short last line overwrites all", "1;2;3;4;5;6;8;\n30;20;\n", {30, 20, 0, 0, 0, 0, 0}},
        {"line longer than 98 characters",
         std::string(150, ' ') + "30;" + std::string(120, ' ') + "20;1;10;10;5;" +
             std::string(200, '0') + "7;\n",
         datos},
        {"number longer than 98 characters",
         "0." + std::string(300, '0') + "1e301;" + std::string(120, '9') + ";\n",
         {1, 1e120, 0, 0, 0, 0, 0}},
    };
    // Each case rewrites the one station file and builds a new Corrida, so nothing read from an
    // earlier case's file can leak into the next case.
    const fs::path dir = ayuda::directorio_limpio();
    for (const Caso &c : casos) {
        ayuda::escribe_fichero(dir / "CARACTERISTICAS_ESTACION.txt", c.texto);
        Corrida g(dir, "");
        lectura_caracteristicas(g.ej);
        const std::array<double, 7> leidos = como_tabla(g.ej.caracteristicas_estacion);
        // The comparison uses mismos_bits rather than EXPECT_EQ because with == the value -0.0
        // expected from "-0" would equal 0, and the case would prove nothing about the sign.
        for (std::size_t k = 0; k < 7; ++k)
            EXPECT_TRUE(mismos_bits(leidos[k], c.valores[k]))
                << c.que << ": field " << k + 1 << " read " << leidos[k] << ", expected "
                << c.valores[k];
    }
}

// Numbers read the same whatever decimal point the program's locale would use.
TEST(Campos, NumerosIndependientesDelLocale) {
    // A facet that makes ',' the decimal point, so that a reader relying on the global locale
    // would turn "2,5" into 2.5 and stop "30.5" at 30.
    struct ComaDecimal : std::numpunct<char> {
        // The facet is given refs = 1 so that no locale deletes it when the last copy referring to
        // it goes away; the facet itself is a static object.
        explicit ComaDecimal(std::size_t refs) : std::numpunct<char>(refs) {}
        char do_decimal_point() const override { return ','; }
    };
    // The global locale comes back however the test ends.
    struct LocaleGlobal {
        std::locale previo;
        // std::locale::global returns the locale it replaces, and the destructor puts that locale
        // back even if an expectation fails first.
        explicit LocaleGlobal(const std::locale &nuevo) : previo(std::locale::global(nuevo)) {}
        ~LocaleGlobal() { std::locale::global(previo); }
    };
    static ComaDecimal faceta(1); // outlives every locale that refers to it
    const LocaleGlobal con_coma(std::locale(std::locale::classic(), &faceta));
    const fs::path dir = ayuda::directorio_limpio();
    // Under the comma locale the expected results are 30.5, then 2 (the reading stops at the
    // comma), then 1.25e1 = 12.5.
    ayuda::escribe_fichero(dir / "CARACTERISTICAS_ESTACION.txt", "30.5;2,5;1.25e1;\n");
    // The console text feeds arranque and eleccion_elipsoide. Its last two lines become the
    // semi-major axis and the inverse flattening checked below, so numbers typed at the console
    // are also read with a point.
    Corrida g(dir, "0\n3\n6378137.5\n298.25\n");
    lectura_caracteristicas(g.ej);
    // The argument list holds only the program name.
    arranque(g.ej, 1, std::array<const char *, 1>{"parvane"}.data());
    eleccion_elipsoide(g.ej);
    EXPECT_EQ(g.ej.caracteristicas_estacion.aumentos, 30.5);
    EXPECT_EQ(g.ej.caracteristicas_estacion.sensibilidad, 2.0);
    EXPECT_EQ(g.ej.caracteristicas_estacion.apreciacion, 12.5);
    EXPECT_EQ(g.ej.Elegido.semieje_mayor, 6378137.5);
    EXPECT_EQ(g.ej.Elegido.aplanamiento, 1 / 298.25);
}

// The three parts of an angle are added as they stand, each with its own sign.
TEST(Coordenadas, GradosMinutosYSegundosSumadosTalCual) {
    struct Caso {
        const char *que;
        std::string texto;
        double latitud1, longitud1, h1, latitud2, longitud2, ondulacion;
    };
    // The fifteen fields in order: the latitude and longitude of point 1 (three parts each), h1,
    // the latitude and longitude of point 2, the height of point 2, which is read but checked
    // nowhere, and the geoid undulation.
    const std::string linea = "40;26;46.5;-3;-42;-15;700.25;41;0;0;-3;42;15;650;51.5;\n";
    // In "minus zero degrees", -0 followed by 30 minutes gives +0.5, not -0.5, because the sign is
    // not spread over the parts; "-0;-30;0" gives -0.5 only through its minutes.
    const Caso casos[] = {
        {"parts with their own signs", linea, dms(40, 26, 46.5), dms(-3, -42, -15), 700.25,
         dms(41, 0, 0), dms(-3, 42, 15), 51.5},
        {"height of point 2 plays no part",
         "40;26;46.5;-3;-42;-15;700.25;41;0;0;-3;42;15;-9999;51.5;\n", dms(40, 26, 46.5),
         dms(-3, -42, -15), 700.25, dms(41, 0, 0), dms(-3, 42, 15), 51.5},
        {"minus zero degrees", "-0;30;0;0;-30;-36;1;-0;-30;0;-0;30;36;2;3;\n", 0.5,
         dms(0, -30, -36), 1, -0.5, dms(-0.0, 30, 36), 3},
        {"CRLF and a blank line", con_crlf(linea) + "\r\n", dms(40, 26, 46.5), dms(-3, -42, -15),
         700.25, dms(41, 0, 0), dms(-3, 42, 15), 51.5},
        {"byte-order mark and CR only", "\xEF\xBB\xBF" + con_cr(linea) + "\r", dms(40, 26, 46.5),
         dms(-3, -42, -15), 700.25, dms(41, 0, 0), dms(-3, 42, 15), 51.5},
        {"missing fields", "40;26;46.5;\n", dms(40, 26, 46.5), 0, 0, 0, 0, 0},
        {"the last line decides", "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;\n" + linea,
         dms(40, 26, 46.5), dms(-3, -42, -15), 700.25, dms(41, 0, 0), dms(-3, 42, 15), 51.5},
        {"empty file", "", 0, 0, 0, 0, 0, 0},
    };
    const fs::path dir = ayuda::directorio_limpio();
    for (const Caso &c : casos) {
        ayuda::escribe_fichero(dir / "COORDENADAS_MODELO_SINTETICO.txt", c.texto);
        Corrida g(dir, "");
        lectura_coordenadas(g.ej);
        EXPECT_EQ(g.ej.latitud1, c.latitud1) << c.que;
        EXPECT_EQ(g.ej.longitud1, c.longitud1) << c.que;
        EXPECT_EQ(g.ej.h1, c.h1) << c.que;
        EXPECT_EQ(g.ej.latitud2, c.latitud2) << c.que;
        EXPECT_EQ(g.ej.longitud2, c.longitud2) << c.que;
        EXPECT_EQ(g.ej.ondulacion_geoide, c.ondulacion) << c.que;
    }
    // -3, 42, 15 lies east of -3; -3, -42, -15 west of -3.7.
    EXPECT_GT(dms(-3, 42, 15), -3.0);
    // Here -3 - 0.7 - 0.0041667 = -3.7041667.
    EXPECT_LT(dms(-3, -42, -15), -3.7);
}

// A fixed point's latitude must lie within [-90, 90] and its longitude within [-180, 180], the
// bounds included, once degrees, minutes and seconds are added; otherwise the run stops naming
// the file and the line whose values were used (the last line that is not blank).
TEST(Coordenadas, FueraDeRangoDetieneLaEjecucion) {
    // The four angles of the two points, degrees, minutes and seconds each.
    auto puntos = [](const std::string &lat1, const std::string &lon1, const std::string &lat2,
                     const std::string &lon2) {
        // Each angle argument supplies three fields; h1 = 700, the height of point 2 = 650 and the
        // undulation 51.5 are fixed, giving 15 fields.
        return lat1 + ";" + lon1 + ";700;" + lat2 + ";" + lon2 + ";650;51.5;";
    };
    const std::string madrid = "40;26;46.5", oeste = "-3;-42;-15";
    const std::string bien = puntos(madrid, oeste, madrid, oeste) + "\n";
    // Builds the expected message word for word. Values print in their shortest exact form: 90 +
    // 1/3600 appears as "90.00027777777778" and 1e300 as "1e+300".
    auto error = [](const std::string &que, int32_t linea, const std::string &valor,
                    int32_t limite) {
        const std::string l = std::to_string(limite);
        return "Error: la " + que + " de la linea " + std::to_string(linea) +
               " del fichero COORDENADAS_MODELO_SINTETICO.txt vale " + valor +
               " grados, fuera de [-" + l + ", " + l + "]";
    };
    // An empty error string means the file must be accepted; only then are the four angles
    // compared.
    struct Caso {
        const char *que;
        std::string texto;
        std::string error; // empty: accepted
        double latitud1 = 0, longitud1 = 0, latitud2 = 0, longitud2 = 0;
    };
    const Caso casos[] = {
        {"latitude 90 and longitude 180", puntos("90;0;0", "180;0;0", madrid, oeste) + "\n", "", 90,
         180, dms(40, 26, 46.5), dms(-3, -42, -15)},
        {"latitude -90 and longitude -180", puntos(madrid, oeste, "-90;0;0", "-180;0;0"), "",
         dms(40, 26, 46.5), dms(-3, -42, -15), -90, -180},
        {"the bounds reached through minutes and seconds",
         puntos("89;60;0", "179;59;60", "-91;60;0", "-179;-60;0") + "\n", "", 90, 180, -90, -180},
        {"the parts added as they stand", puntos("91;-60;0", "181;-60;0", "0;0;0", "0;0;0"), "", 90,
         180, 0, 0},
        {"latitude of point 1", puntos("90;30;0", oeste, madrid, oeste) + "\n",
         error("latitud del punto 1", 1, "90.5", 90)},
        {"a second beyond 90", puntos("90;0;1", oeste, madrid, oeste) + "\n",
         error("latitud del punto 1", 1, "90.00027777777778", 90)},
        {"longitude of point 1", puntos(madrid, "-180;0;-1", madrid, oeste) + "\n",
         error("longitud del punto 1", 1, "-180.00027777777777", 180)},
        {"latitude of point 2", puntos(madrid, oeste, "-90;-30;0", oeste) + "\n",
         error("latitud del punto 2", 1, "-90.5", 90)},
        {"longitude of point 2", puntos(madrid, oeste, madrid, "180;15;0") + "\n",
         error("longitud del punto 2", 1, "180.25", 180)},
        {"a large number", puntos(madrid, "1e300;0;0", madrid, oeste) + "\n",
         error("longitud del punto 1", 1, "1e+300", 180)},
        {"point 1 is named before point 2", puntos("-100;0;0", oeste, "95;0;0", "200;0;0") + "\n",
         error("latitud del punto 1", 1, "-100", 90)},
        {"the line after blank lines", "\n  \n" + puntos(madrid, oeste, "91;0;0", oeste) + "\n\n",
         error("latitud del punto 2", 3, "91", 90)},
        {"the line after blank lines, CR only",
         "\r  \r" + puntos(madrid, oeste, "91;0;0", oeste) + "\r\r",
         error("latitud del punto 2", 3, "91", 90)},
        {"the last line is the one used", puntos(madrid, oeste, "91;0;0", oeste) + "\n" + bien, "",
         dms(40, 26, 46.5), dms(-3, -42, -15), dms(40, 26, 46.5), dms(-3, -42, -15)},
        {"a wrong last line", bien + puntos(madrid, oeste, madrid, "-181;0;0") + "\n",
         error("longitud del punto 2", 2, "-181", 180)},
    };
    const fs::path dir = ayuda::directorio_limpio();
    for (const Caso &c : casos) {
        ayuda::escribe_fichero(dir / "COORDENADAS_MODELO_SINTETICO.txt", c.texto);
        Corrida g(dir, "");
        std::string mensaje;
        // If no ErrorEjecucion is thrown, mensaje stays empty, and the comparison with an empty
        // c.error then confirms the file was accepted.
        try {
            lectura_coordenadas(g.ej);
        } catch (const ErrorEjecucion &e) {
            mensaje = e.what();
        }
        EXPECT_EQ(mensaje, c.error) << c.que;
        if (c.error.empty()) {
            EXPECT_EQ(g.ej.latitud1, c.latitud1) << c.que;
            EXPECT_EQ(g.ej.longitud1, c.longitud1) << c.que;
            EXPECT_EQ(g.ej.latitud2, c.latitud2) << c.que;
            EXPECT_EQ(g.ej.longitud2, c.longitud2) << c.que;
        }
    }
}

// Names are taken exactly as cut, with LF or CRLF line ends; a line with fewer fields leaves the
// rest empty and 0; a line closes its ring only when its target equals the first station exactly.
TEST(Campos, NombresExactosEnElFicheroDeObservaciones) {
    // Names longer than 100 characters must come through whole.
    const std::string largo1(120, 'N'), largo2(110, 'M');
    // The targets of the Q, R and S lines differ from the first station " P1 " only by missing
    // blanks, by letter case, or not at all. Only "S; P1 ;" matches exactly and closes the ring.
    // "T;U" starts the next ring, and in one variant it has no line end.
    const std::string texto = " P1 ;P2\t;1.5;1.6;\n"
                              "p2;P3\n"
                              "P3\n" +
                              largo1 + ";" + largo2 + ";1;2;3;4;5;6;7;8;9;10;11;\n" +
                              "Q;P1;\n"
                              "R; p1 ;\n"
                              "S; P1 ;\n"
                              "T;U";
    struct Esperado {
        std::string estacion, punto_visado;
        std::array<double, 10> valores;
    };
    // Fields 3 and 4 of the first line fill the two instrument heights, as the order of the leidos
    // list below shows; {} stands for ten zeros.
    const Esperado esperados[] = {
        {" P1 ", "P2\t", {1.5, 1.6, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"p2", "P3", {}},
        {"P3", "", {}},
        {largo1, largo2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"Q", "P1", {}},
        {"R", " p1 ", {}},
        {"S", " P1 ", {}},
    };
    const fs::path dir = ayuda::directorio_limpio();
    // The same text with LF line ends, with CRLF line ends, and with no final line end.
    for (const std::string &variante : {texto + "\n", con_crlf(texto + "\n"), texto}) {
        ayuda::escribe_fichero(dir / "Modelo_sintetico.txt", variante);
        Corrida g(dir, "");
        // The test fills in the mode, both fixed points and the ellipsoid before lectura_modelo
        // runs.
        g.ej.modo_test = 0;
        g.ej.latitud1 = 40.4;
        g.ej.longitud1 = -3.7;
        g.ej.latitud2 = 40.41;
        g.ej.longitud2 = -3.69;
        deriva_elipsoide(g.ej, 6378137.0, 0.0033528106647474805);
        lectura_modelo(g.ej);

        ASSERT_EQ(g.ej.red.anillos.size(), 1u);
        const std::vector<Lectura> &L = g.ej.red.anillos[0].lecturas;
        ASSERT_EQ(L.size(), 8u); // seven legs and the closing entry
        for (std::size_t j = 0; j < 7; ++j) {
            const Lectura &l = L[j];
            const Esperado &e = esperados[j];
            EXPECT_EQ(l.estacion, e.estacion) << j;
            EXPECT_EQ(l.punto_visado, e.punto_visado) << j;
            const double leidos[10] = {l.altura_aparato_directa,
                                       l.altura_aparato_inversa,
                                       l.altura_mira_directa,
                                       l.altura_mira_inversa,
                                       l.hz_directa,
                                       l.hz_inversa,
                                       l.V_directa,
                                       l.V_inversa,
                                       l.DG_directa,
                                       l.DG_inversa};
            for (std::size_t k = 0; k < 10; ++k)
                EXPECT_EQ(leidos[k], e.valores[k]) << "leg " << j << " field " << k + 3;
        }
        EXPECT_EQ(L[0].acimut, 0.0); // the first line has no field 13
        // The line after the ring opens the next one, which never closes.
        EXPECT_EQ(g.ej.lecturas_anillo, 1);
        // The ring that never closed stays in g.ej.a with its single reading and is not added to
        // red.anillos.
        ASSERT_EQ(g.ej.a.lecturas.size(), 1u);
        EXPECT_EQ(g.ej.a.lecturas[0].estacion, "T");
        EXPECT_EQ(g.ej.a.lecturas[0].punto_visado, "U");
    }
}

// CRLF line ends, white-space lines anywhere and a missing last line end leave the observation
// pass exactly as the plain file does; in test mode every line takes its 72 draws once.
TEST(Lineas, FicheroDeObservacionesLeidoUnaVezPorLinea) {
    const std::string original = ayuda::lee_fichero(fs::path(DIR_EJEMPLO) / "Modelo_sintetico.txt");
    // The final '\n' lets the "no last line end" variants drop exactly one character. It also
    // makes every find below hit a '\n', so the last fin is size()-1 and i reaches size().
    ASSERT_EQ(original.back(), '\n');
    std::vector<std::string> lineas;
    for (std::size_t i = 0, fin; i < original.size(); i = fin + 1) {
        fin = original.find('\n', i);
        lineas.push_back(original.substr(i, fin - i));
    }
    ASSERT_EQ(lineas.size(), 10u);
    // The text starts with two blank lines, follows each data line with a line holding a blank and
    // a tab, and ends with two empty lines.
    std::string con_blancos = "\n   \n";
    for (const std::string &l : lineas)
        con_blancos += l + "\n \t\n";
    con_blancos += "\n\n";
    struct Caso {
        const char *que;
        std::string texto;
    };
    const Caso casos[] = {
        {"LF", original},
        {"CRLF", con_crlf(original)},
        {"no last line end", original.substr(0, original.size() - 1)},
        {"CRLF, no last line end", con_crlf(original.substr(0, original.size() - 1))},
        {"white-space lines", con_blancos},
        {"white-space lines, CRLF", con_crlf(con_blancos)},
        {"CR only", con_cr(original)},
        {"byte-order mark, white-space lines, CR only", "\xEF\xBB\xBF" + con_cr(con_blancos)},
    };

    // This is the state the generator should reach after 72 draws for each of the 10 lines when
    // started from 7, the same value passed to arranque as an argument. A line read twice or
    // skipped would shift the state.
    Generador referencia;
    referencia.inicia_generador(7);
    for (int32_t k = 0; k < 10 * 72; ++k)
        referencia.genera_aleatorio();

    const fs::path dir = ayuda::directorio_limpio();
    // Only Modelo_sintetico.txt varies between cases; the other two input files are the example's
    // own.
    for (const char *f : {"CARACTERISTICAS_ESTACION.txt", "COORDENADAS_MODELO_SINTETICO.txt"})
        fs::copy_file(fs::path(DIR_EJEMPLO) / f, dir / f);
    std::vector<Anillo> primeros;
    for (const Caso &c : casos) {
        ayuda::escribe_fichero(dir / "Modelo_sintetico.txt", c.texto);
        Corrida g(dir, "1\n2\n");
        arranque(g.ej, 2, std::array<const char *, 2>{"parvane", "7"}.data());
        lectura_caracteristicas(g.ej);
        lectura_coordenadas(g.ej);
        eleccion_elipsoide(g.ej);
        lectura_modelo(g.ej);
        // Even with white-space lines in the text, indice_linea ends at 10, so those lines do not
        // add to this count.
        EXPECT_EQ(g.ej.indice_linea, 10) << c.que;
        EXPECT_EQ(g.ej.generador.estado, referencia.estado) << c.que;
        // A count of 0 means the ring closed on the last data line and no reading is left pending.
        EXPECT_EQ(g.ej.lecturas_anillo, 0) << c.que;
        ASSERT_EQ(g.ej.red.anillos.size(), 1u) << c.que;
        EXPECT_EQ(g.ej.a, g.ej.red.anillos[0]) << c.que; // no later line replaced the ring
        // The first case's rings become the reference, and every other case must produce identical
        // rings.
        if (primeros.empty()) {
            primeros = g.ej.red.anillos;
        } else {
            EXPECT_EQ(g.ej.red.anillos, primeros) << c.que;
        }
    }
}

// A file that cannot be opened ends the run at once: the message on standard error, exit code 1,
// nothing more on the console and no file written.
TEST(Ficheros, FicheroQueNoSePuedeAbrirTerminaLaEjecucion) {
    // The missing files are removed, and when como_directorio is set a directory of the same name
    // takes their place, so a name that exists but cannot be opened as a file must fail too.
    // salida is the standard output expected up to the failure.
    struct Caso {
        std::vector<std::string> faltan;
        bool como_directorio;
        std::string salida;
        std::string nombre;
    };
    // The console output shows where the run stops. The mode menu is printed before the station
    // and coordinate files are opened, and the ellipsoid menu before Modelo_sintetico.txt is. When
    // several files are missing, the one named is the first of these to be opened.
    const Caso casos[] = {
        {{"CARACTERISTICAS_ESTACION.txt"},
         false,
         banner + menu_modo,
         "CARACTERISTICAS_ESTACION.txt"},
        {{"COORDENADAS_MODELO_SINTETICO.txt"},
         false,
         banner + menu_modo,
         "COORDENADAS_MODELO_SINTETICO.txt"},
        {{"Modelo_sintetico.txt"},
         false,
         banner + menu_modo + menu_elipsoide,
         "Modelo_sintetico.txt"},
        {{"Modelo_sintetico.txt"},
         true,
         banner + menu_modo + menu_elipsoide,
         "Modelo_sintetico.txt"},
        {{"CARACTERISTICAS_ESTACION.txt"},
         true,
         banner + menu_modo,
         "CARACTERISTICAS_ESTACION.txt"},
        {{"COORDENADAS_MODELO_SINTETICO.txt", "Modelo_sintetico.txt"},
         false,
         banner + menu_modo,
         "COORDENADAS_MODELO_SINTETICO.txt"},
        {{"CARACTERISTICAS_ESTACION.txt", "COORDENADAS_MODELO_SINTETICO.txt",
          "Modelo_sintetico.txt"},
         false,
         banner + menu_modo,
         "CARACTERISTICAS_ESTACION.txt"},
    };
    // The counter gives each case its own copy of the example directory, so files removed in one
    // case stay present in the next.
    int32_t n = 0;
    for (const Caso &c : casos) {
        const fs::path dir = ayuda::copia_ejemplo("." + std::to_string(n++));
        for (const std::string &f : c.faltan) {
            fs::remove(dir / f);
            if (c.como_directorio)
                fs::create_directory(dir / f);
        }
        // A snapshot of the directory taken before the run; comparing it afterwards shows the run
        // wrote nothing.
        const std::set<std::string> antes = contenido(dir);
        // Runs the program with the example input "0\n2\n" and captures its exit code, its
        // standard output and its standard error.
        const ayuda::Resultado r =
            ayuda::ejecuta_en_proceso(configuracion_parvane(), dir, "0\n2\n");
        EXPECT_EQ(r.codigo, 1) << c.nombre;
        EXPECT_EQ(r.salida, c.salida) << c.nombre;
        EXPECT_EQ(r.error, "Error: no se puede abrir el fichero " + c.nombre + "\n") << c.nombre;
        EXPECT_EQ(contenido(dir), antes) << c.nombre;
    }
}
