// Menu answers and the seed argument on arbitrary input: the integer and real readers, the
// seed conversion, and the mode and ellipsoid phases driven through an Ejecucion.
#include "ejecucion.hpp"
#include "entrada.hpp"
#include "error.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace {

void falla(const char *que, const std::string &texto) {
    std::fprintf(stderr, "fuzz_menus: %s (entrada de %zu bytes)\n", que, texto.size());
    std::abort();
}

bool es_blanco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool es_digito(char c) {
    return c >= '0' && c <= '9';
}
bool es_hexadecimal(char c) {
    return es_digito(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int32_t acota(long v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::size_t salta_blancos(const std::string &s, std::size_t i) {
    while (i < s.size() && es_blanco(s[i]))
        ++i;
    return i;
}

std::string resto_de(std::istringstream &in) {
    in.clear();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What an integer answer must give, from strtol with base 0: the value clamped to 32 bits, the
// low eight bits of the whole value, and the text left.
struct EnteroEsperado {
    std::optional<int32_t> valor;
    uint8_t bajos = 0;
    std::size_t consumido = 0;
};

// The low eight bits of the number in s[inicio, fin) (sign, 0x or 0 prefix, digits), of any
// length: unsigned 64-bit arithmetic wraps modulo 2^64, a multiple of 256.
uint8_t ocho_bits(const std::string &s, std::size_t inicio, std::size_t fin) {
    bool negativo = false;
    if (s[inicio] == '+' || s[inicio] == '-')
        negativo = s[inicio++] == '-';
    uint64_t base = 10;
    if (s[inicio] == '0') {
        base = 8;
        if (inicio + 1 < fin && (s[inicio + 1] == 'x' || s[inicio + 1] == 'X')) {
            base = 16;
            inicio += 2;
        }
    }
    uint64_t v = 0;
    for (std::size_t i = inicio; i < fin; ++i) {
        const char c = s[i];
        const uint64_t d = es_digito(c) ? static_cast<uint64_t>(c - '0')
                                        : static_cast<uint64_t>((c | 0x20) - 'a' + 10);
        v = v * base + d;
    }
    return static_cast<uint8_t>((negativo ? 0 - v : v) & 0xFFu);
}

EnteroEsperado entero_esperado(const std::string &s) {
    EnteroEsperado r;
    const std::size_t i = salta_blancos(s, 0);
    r.consumido = i;
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-'))
        ++j;
    if (j >= s.size() || !es_digito(s[j]))
        return r;
    // s is NUL-terminated; an embedded NUL ends the number for both readers.
    char *fin = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str() + i, &fin, 0);
    const bool exacto = errno != ERANGE;
    r.valor = acota(v);
    r.consumido = static_cast<std::size_t>(fin - s.c_str());
    r.bajos = ocho_bits(s, i, r.consumido);
    // Where strtol holds the value exactly, both ways must give the same bits.
    if (exacto && r.bajos != static_cast<uint8_t>(static_cast<unsigned long>(v) & 0xFFu))
        falla("el modelo de los ocho bits difiere de strtol", s);
    // A leading "0x" without a hexadecimal digit: strtol stops after the 0, the answer reader
    // takes the x as part of the prefix.
    const std::size_t k = r.consumido;
    if (k == j + 1 && s[j] == '0' && k < s.size() && (s[k] == 'x' || s[k] == 'X') &&
        (k + 1 >= s.size() || !es_hexadecimal(s[k + 1])))
        r.consumido = k + 1;
    return r;
}

void comprueba_entero(const std::string &s) {
    const EnteroEsperado esperado = entero_esperado(s);
    std::istringstream in(s);
    const std::optional<int32_t> leido = lee_entero(in);
    if (leido != esperado.valor)
        falla("lee_entero da otro valor que strtol", s);
    if (resto_de(in) != s.substr(esperado.consumido))
        falla("lee_entero deja en la entrada otro texto", s);
    std::istringstream in8(s);
    const std::optional<uint8_t> bajos = lee_ocho_bits(in8);
    if (bajos.has_value() != esperado.valor.has_value() || (bajos && *bajos != esperado.bajos))
        falla("lee_ocho_bits no da los ocho bits bajos de la respuesta", s);
    if (resto_de(in8) != s.substr(esperado.consumido))
        falla("lee_ocho_bits deja en la entrada otro texto", s);
}

void comprueba_real(const std::string &s) {
    std::istringstream in(s);
    const std::optional<double> leido = lee_real(in);
    const std::string resto = resto_de(in);
    if (resto.size() > s.size() || s.compare(s.size() - resto.size(), resto.size(), resto) != 0)
        falla("lee_real deja un texto que no es el final de la entrada", s);
    const std::size_t i = salta_blancos(s, 0);
    const std::size_t consumido = s.size() - resto.size();
    if (!leido) {
        // Nothing but the white space is taken.
        if (consumido != i)
            falla("lee_real sin numero consume algo mas que blancos", s);
        return;
    }
    if (consumido <= i)
        falla("lee_real da un numero sin consumir nada", s);
    const std::string numero = s.substr(i, consumido - i);
    for (char c : numero)
        if (c == '\0' || std::strchr("+-0123456789.eE", c) == nullptr)
            falla("lee_real consume un caracter ajeno a un numero", s);
    const double referencia = std::strtod(numero.c_str(), nullptr);
    if (std::memcmp(&referencia, &*leido, sizeof referencia) != 0)
        falla("lee_real difiere de strtod", s);
}

void comprueba_semilla(const std::string &s) {
    // The argument ends at the first NUL, as a command-line argument does.
    const std::string argumento(s.c_str());
    errno = 0;
    const int32_t esperada = acota(std::strtol(argumento.c_str(), nullptr, 10));
    if (convierte_semilla(argumento.c_str()) != esperada)
        falla("convierte_semilla difiere de strtol acotado", s);
}

// The mode menu and the ellipsoid phase with the input as console.
void comprueba_fases(const std::string &s) {
    std::istringstream in(s);
    std::ostringstream out;
    Ejecucion ej(configuracion_parvane(), in, out, std::filesystem::path{});
    const char *argv[] = {"parvane"};
    arranque(ej, 1, argv);

    const EnteroEsperado modo = entero_esperado(s);
    const uint8_t modo_esperado = modo.valor ? modo.bajos : 1;
    if (ej.modo_test != modo_esperado)
        falla("modo_test no son los 8 bits bajos de la respuesta", s);

    bool error = false;
    try {
        eleccion_elipsoide(ej);
    } catch (const ErrorEjecucion &e) {
        error = true;
        if (std::string(e.what()) != "Error: elipsoide no valido")
            falla("mensaje de error inesperado", s);
        const std::string aviso = "Por favor introduce un elipsoide. \n";
        const std::string texto = out.str();
        if (texto.size() < aviso.size() ||
            texto.compare(texto.size() - aviso.size(), aviso.size(), aviso) != 0)
            falla("falta el aviso de elipsoide antes del error", s);
    }
    if (error)
        return;
    if (ej.sol < 1 || ej.sol > 3)
        falla("se acepta un elipsoide fuera del menu", s);
    // A finite positive a and a finite 1/f above 1 are all that is refused otherwise; a's
    // square may still overflow, which the rest of the run has to meet.
    const Elipsoide &e = ej.Elegido;
    const double valores[] = {e.semieje_mayor, e.aplanamiento, e.semieje_menor, e.excentricidad,
                              e.latitud_media};
    for (double v : valores)
        if (!std::isfinite(v))
            falla("elipsoide aceptado con un valor no finito", s);
    if (!(e.semieje_mayor > 0 && e.semieje_menor > 0 && e.aplanamiento > 0 && e.aplanamiento < 1))
        falla("elipsoide aceptado sin sentido fisico", s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tamano) {
    const std::string s(reinterpret_cast<const char *>(datos), tamano);
    comprueba_entero(s);
    comprueba_real(s);
    comprueba_semilla(s);
    comprueba_fases(s);
    return 0;
}
