// Value semantics of the record types: defaults, deep copies, reset by assignment.
#include "registros.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// Every number of a Lectura, in declared order.
constexpr std::array<double Lectura::*, 48> numeros_lectura = {
    &Lectura::altura_aparato_directa,
    &Lectura::altura_aparato_inversa,
    &Lectura::altura_mira_directa,
    &Lectura::altura_mira_inversa,
    &Lectura::hz_directa,
    &Lectura::hz_inversa,
    &Lectura::V_directa,
    &Lectura::V_inversa,
    &Lectura::DG_directa,
    &Lectura::DG_inversa,
    &Lectura::acimut,
    &Lectura::contraacimut,
    &Lectura::acimut_coordenadas,
    &Lectura::contraacimut_coordenadas,
    &Lectura::distancia_reducida,
    &Lectura::distancia_elipsoide_directa,
    &Lectura::distancia_elipsoide_inversa,
    &Lectura::distancia_utm,
    &Lectura::distancia_coordenadas,
    &Lectura::x_visado,
    &Lectura::y_visado,
    &Lectura::cota_visado,
    &Lectura::cota_inicial,
    &Lectura::x_utm_estacion,
    &Lectura::y_utm_estacion,
    &Lectura::x_utm_visado,
    &Lectura::y_utm_visado,
    &Lectura::incremento_x,
    &Lectura::incremento_y,
    &Lectura::y_reducida_visado,
    &Lectura::x_reducida_visado,
    &Lectura::y_reducida_estacion,
    &Lectura::x_reducida_estacion,
    &Lectura::coeficiente_escala_visado,
    &Lectura::cuadrado_x_visado,
    &Lectura::coeficiente_escala_estacion,
    &Lectura::cuadrado_x_estacion,
    &Lectura::precision_distancia_directa,
    &Lectura::precision_angular_directa,
    &Lectura::precision_distancia_inversa,
    &Lectura::precision_angular_inversa,
    &Lectura::desnivel_directa,
    &Lectura::desnivel_inversa,
    &Lectura::desnivel_corregido_directa,
    &Lectura::desnivel_corregido_inversa,
    &Lectura::desnivel_medio,
    &Lectura::tangente_directa,
    &Lectura::tangente_inversa,
};

// A leg whose every member holds its own value.
Lectura lectura_rellena(double base) {
    Lectura l;
    // The station name carries the base through std::to_string, so legs built from different bases
    // differ in their names as well as their numbers; 3.5 gives "BASE-3.500000".
    l.estacion = "BASE-" + std::to_string(base);
    // This name is longer than the short inline buffer of common std::string implementations, so a
    // copy of it needs its own heap storage.
    l.punto_visado = "VISADO con un nombre largo que no cabe en el buffer corto";
    double v = base;
    // Members take base, base + 1.25, base + 2.5, … in table order; from 3.5 the 48th ends at
    // 62.25. No two members share a value, so a member swapped or skipped by a copy or a
    // comparison shows up.
    for (auto miembro : numeros_lectura) {
        l.*miembro = v;
        v += 1.25;
    }
    return l;
}

// n_lecturas is set to 3 to match the three legs pushed below.
Anillo anillo_relleno() {
    Anillo a;
    a.n_lecturas = 3;
    a.cierre_acimutal = 0.0012;
    a.tolerancia_acimutal = 0.0040;
    a.cierre_x = -0.031;
    a.cierre_y = 0.027;
    a.tolerancia_x = 0.05;
    a.tolerancia_y = 0.06;
    for (int32_t i = 0; i < 3; ++i) {
        // Legs get bases 0, 10 and 20, so every leg differs from the others in each member.
        a.lecturas.push_back(lectura_rellena(10.0 * i));
    }
    return a;
}

} // namespace

TEST(Registros, LecturaPorDefectoTieneNombresVaciosYCeros) {
    // The table names 48 distinct members.
    for (size_t i = 0; i < numeros_lectura.size(); ++i) {
        // All 1128 pairs are compared, so the loops over the table really visit 48 different
        // members.
        for (size_t j = i + 1; j < numeros_lectura.size(); ++j) {
            EXPECT_NE(numeros_lectura[i], numeros_lectura[j]) << i << " " << j;
        }
    }

    // A const object declared without an initializer compiles only when the type's members have
    // their own default initializers.
    const Lectura l;
    EXPECT_TRUE(l.estacion.empty());
    EXPECT_TRUE(l.punto_visado.empty());
    for (size_t i = 0; i < numeros_lectura.size(); ++i) {
        // This is an exact comparison; -0.0 also compares equal to 0.0.
        EXPECT_EQ(l.*numeros_lectura[i], 0.0) << "miembro " << i;
    }
}

TEST(Registros, CopiaDeLecturaConservaTodoYNoComparte) {
    const Lectura fuente = lectura_rellena(3.5);
    Lectura copia = fuente;
    EXPECT_EQ(copia.estacion, fuente.estacion);
    EXPECT_EQ(copia.punto_visado, fuente.punto_visado);
    for (size_t i = 0; i < numeros_lectura.size(); ++i) {
        EXPECT_EQ(copia.*numeros_lectura[i], fuente.*numeros_lectura[i]) << "miembro " << i;
    }

    Lectura asignada;
    asignada = fuente;
    // Asserting equality of whole objects relies on Lectura's operator== agreeing with the
    // member-by-member check above.
    EXPECT_EQ(asignada, fuente);

    // Changing the copy, member by member, leaves the source untouched.
    copia.punto_visado[0] = 'X';
    for (auto miembro : numeros_lectura) {
        copia.*miembro = -1;
    }
    // The source is compared with a fresh build from the same base, since lectura_rellena gives
    // the same values each time.
    EXPECT_EQ(fuente, lectura_rellena(3.5));
}

TEST(Registros, AnilloPorDefectoVacio) {
    const Anillo a;
    EXPECT_EQ(a.n_lecturas, 0);
    for (double cifra : {a.cierre_acimutal, a.tolerancia_acimutal, a.cierre_x, a.cierre_y,
                         a.tolerancia_x, a.tolerancia_y}) {
        EXPECT_EQ(cifra, 0.0);
    }
    EXPECT_TRUE(a.lecturas.empty());
}

TEST(Registros, CopiaDeAnilloEsProfunda) {
    const Anillo fuente = anillo_relleno();
    Anillo copia = fuente;
    ASSERT_EQ(copia, fuente);
    ASSERT_EQ(copia.lecturas.size(), 3u);
    // Separate data pointers show that the copied vector does not share the source's storage.
    EXPECT_NE(copia.lecturas.data(), fuente.lecturas.data());

    copia.lecturas[1].acimut = 399.0;
    copia.lecturas[2].estacion = "OTRO";
    // The extra leg makes the sizes differ, so the copy no longer equals the source.
    copia.lecturas.push_back(Lectura{});
    copia.cierre_x = 9.0;
    EXPECT_EQ(fuente, anillo_relleno());
    EXPECT_NE(copia, fuente);
}

TEST(Registros, AsignarAnilloPorDefectoLoVacia) {
    Anillo a = anillo_relleno();
    // Assigning a default Anillo must also clear the vector of legs, not only the counters and
    // figures.
    a = Anillo{};
    EXPECT_EQ(a.n_lecturas, 0);
    EXPECT_TRUE(a.lecturas.empty());
    EXPECT_EQ(a, Anillo{});
}

TEST(Registros, IdentificadoresSonValores) {
    const ident_filas f0;
    EXPECT_TRUE(f0.estacion.empty());
    EXPECT_TRUE(f0.punto_visado.empty());
    EXPECT_EQ(f0.num_anillo, 0);
    EXPECT_EQ(f0.num_lectura, 0);
    EXPECT_EQ(f0.num_fila, 0);

    const ident_filas fila{"P1", "P2", 1, 4, 17};
    ident_filas copia_fila = fila;
    copia_fila.estacion = "P9";
    copia_fila.num_fila = 3;
    // The extra parentheses are needed because the commas inside braces would otherwise split the
    // macro's arguments.
    EXPECT_EQ(fila, (ident_filas{"P1", "P2", 1, 4, 17}));

    const ident_columnas c0;
    EXPECT_TRUE(c0.punto.empty());
    EXPECT_EQ(c0.num_columna, 0);
    EXPECT_TRUE(c0.tipo.empty());

    const ident_columnas columna{"P2", 5, "e"};
    ident_columnas copia_columna = columna;
    copia_columna.tipo = "X";
    // Only tipo was changed in the copy, and the original still equals its literal.
    EXPECT_EQ(columna, (ident_columnas{"P2", 5, "e"}));

    // Every Elipsoide figure defaults to zero, checked the same way as Anillo's figures.
    const Elipsoide el;
    for (double v : {el.semieje_mayor, el.aplanamiento, el.semieje_menor, el.excentricidad,
                     el.segunda_excentricidad, el.gran_normal, el.latitud_media}) {
        EXPECT_EQ(v, 0.0);
    }
}
