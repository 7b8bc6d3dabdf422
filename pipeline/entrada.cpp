// Input lines, fields and numbers; console answers and the seed.
#include "entrada.hpp"

#include "error.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

// Takes an int so the EOF that peek returns is simply not blank; callers cast chars to unsigned
// char first so bytes above 127 cannot look negative.
bool es_blanco(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool es_digito(int c) {
    return c >= '0' && c <= '9';
}

// Value of a text that longitud_numero accepted whole.
double valor_numero(std::string_view texto) {
    // The sign is removed here and put back at the end because from_chars rejects a leading '+';
    // the overflow scan below then sees unsigned text only.
    bool negativo = false;
    if (!texto.empty() && (texto.front() == '+' || texto.front() == '-')) {
        negativo = texto.front() == '-';
        texto.remove_prefix(1);
    }
    double valor = 0.0;
    auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), valor,
                                     std::chars_format::general);
    (void)fin;
    // from_chars leaves valor unchanged when out of range, so the result is rebuilt from the
    // position of the first significant digit: "1e400" gives enteros 1, exponente 400, magnitud
    // 401, infinity; "0.0001e-400" gives ceros_fraccion 3, magnitud -403, zero.
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives infinity and underflow zero, as strtod does: decide by the decimal
        // magnitude of the first significant digit.
        std::size_t i = 0;
        int64_t enteros = 0, ceros_fraccion = 0;
        while (i < texto.size() && texto[i] == '0')
            ++i;
        while (i < texto.size() && es_digito(texto[i])) {
            ++enteros;
            ++i;
        }
        if (i < texto.size() && texto[i] == '.') {
            ++i;
            if (enteros == 0)
                while (i < texto.size() && texto[i] == '0') {
                    ++ceros_fraccion;
                    ++i;
                }
            while (i < texto.size() && es_digito(texto[i]))
                ++i;
        }
        int64_t exponente = 0;
        if (i < texto.size() && (texto[i] == 'e' || texto[i] == 'E')) {
            ++i;
            bool exp_negativo = false;
            if (i < texto.size() && (texto[i] == '+' || texto[i] == '-'))
                exp_negativo = texto[i++] == '-';
            while (i < texto.size() && es_digito(texto[i])) {
                // The exponent stops growing past about 1e9 so it cannot overflow int64; any
                // exponent that large already decides infinity or zero.
                if (exponente < 1000000000)
                    exponente = exponente * 10 + (texto[i] - '0');
                ++i;
            }
            if (exp_negativo)
                exponente = -exponente;
        }
        // Digits before the point plus the exponent, or with no integer digits the exponent minus
        // the zeros that open the fraction; positive means the value is at least 1 and so
        // overflowed.
        const int64_t magnitud = enteros > 0 ? enteros + exponente : exponente - ceros_fraccion;
        valor = magnitud > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negativo ? -valor : valor;
}

} // namespace

// Length of the longest numeric prefix: optional sign, digits, a point, and an exponent only when
// it has digits. "-.5e" gives 3, "5." gives 2, "1e+" gives 1, "+." gives 0, since at least one
// digit is required.
std::size_t longitud_numero(std::string_view c) {
    std::size_t i = 0;
    if (i < c.size() && (c[i] == '+' || c[i] == '-'))
        ++i;
    std::size_t digitos = 0;
    while (i < c.size() && es_digito(c[i])) {
        ++i;
        ++digitos;
    }
    if (i < c.size() && c[i] == '.') {
        std::size_t j = i + 1;
        while (j < c.size() && es_digito(c[j])) {
            ++j;
            ++digitos;
        }
        if (digitos > 0)
            i = j;
    }
    if (digitos == 0)
        return 0;
    if (i < c.size() && (c[i] == 'e' || c[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < c.size() && (c[j] == '+' || c[j] == '-'))
            ++j;
        std::size_t k = j;
        while (k < c.size() && es_digito(c[k]))
            ++k;
        if (k > j)
            i = k;
    }
    return i;
}

// Leading white space is skipped and text after the number is ignored: " 12.5abc" gives 12.5,
// while "abc" or an empty field gives 0.0.
double convierte_numero(std::string_view campo) {
    std::size_t i = 0;
    while (i < campo.size() && es_blanco(static_cast<unsigned char>(campo[i])))
        ++i;
    campo.remove_prefix(i);
    const std::size_t n = longitud_numero(campo);
    return n == 0 ? 0.0 : valor_numero(campo.substr(0, n));
}

// Splits at every ';' with no trimming: n semicolons give n+1 fields, and an empty line gives one
// empty field.
Campos corta_campos(std::string_view linea) {
    Campos campos;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t fin = linea.find(';', inicio);
        if (fin == std::string_view::npos) {
            campos.partes.push_back(linea.substr(inicio));
            return campos;
        }
        campos.partes.push_back(linea.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
}

namespace {

// UTF-16 text, told by its byte-order mark or by the NUL bytes of its ASCII characters, cannot be
// cut into fields: the run stops naming the file and the encoding.
void comprueba_codificacion(std::string_view texto, const std::string &nombre) {
    const std::string_view inicio = texto.substr(0, 2);
    const char *codificacion = nullptr;
    // A NUL byte anywhere is taken as UTF-16 even without a byte-order mark.
    if (inicio == "\xFF\xFE")
        codificacion = "UTF-16 LE";
    else if (inicio == "\xFE\xFF")
        codificacion = "UTF-16 BE";
    else if (texto.find('\0') != std::string_view::npos)
        codificacion = "UTF-16 (tiene bytes nulos)";
    if (codificacion != nullptr)
        throw ErrorEjecucion{"Error: el fichero " + nombre + " esta codificado en " + codificacion +
                             "; guardelo como texto UTF-8 o ASCII"};
}

} // namespace

std::vector<LineaEntrada> lee_lineas(const std::filesystem::path &directorio,
                                     const std::string &nombre) {
    // One message serves a directory, a file that cannot be opened and a failed read.
    const ErrorEjecucion error{"Error: no se puede abrir el fichero " + nombre};
    const std::filesystem::path ruta = directorio / nombre;
    std::error_code ec;
    // The error_code form keeps a missing path from throwing here; the open below then fails and
    // reports it.
    if (std::filesystem::is_directory(ruta, ec))
        throw error;
    // Binary mode passes CR bytes through unchanged, so the splitter below sees the file's own
    // line ends.
    std::ifstream fichero(ruta, std::ios::binary);
    if (!fichero.is_open())
        throw error;
    std::string texto{std::istreambuf_iterator<char>(fichero), std::istreambuf_iterator<char>()};
    if (fichero.bad())
        throw error;

    comprueba_codificacion(texto, nombre);
    // A UTF-8 byte-order mark is no part of the first field.
    const std::string_view bom_utf8 = "\xEF\xBB\xBF";
    // The mark is removed only after the encoding check, which needs the first two bytes.
    std::size_t inicio = std::string_view(texto).substr(0, 3) == bom_utf8 ? 3 : 0;

    std::vector<LineaEntrada> lineas;
    int32_t numero = 0;
    // A final line end starts no extra line, because the loop stops once inicio reaches the end.
    while (inicio < texto.size()) {
        ++numero;
        // A line ends at LF, CRLF or a lone CR.
        std::size_t fin = texto.find_first_of("\r\n", inicio);
        if (fin == std::string::npos)
            fin = texto.size();
        const std::string_view linea(texto.data() + inicio, fin - inicio);
        bool en_blanco = true;
        for (char c : linea)
            en_blanco = en_blanco && es_blanco(static_cast<unsigned char>(c));
        if (!en_blanco)
            lineas.push_back({numero, std::string(linea)});
        inicio = fin + 1;
        // CR followed by LF is consumed as one line end; a lone CR ends the line by itself.
        if (fin < texto.size() && texto[fin] == '\r' && inicio < texto.size() &&
            texto[inicio] == '\n')
            ++inicio;
    }
    return lineas;
}

// k is zero-based while the message counts fields from 1.
double numero_finito(const Campos &campos, std::size_t k, const std::string &fichero,
                     int32_t linea) {
    const double valor = campos.numero(k);
    if (!std::isfinite(valor))
        throw ErrorEjecucion{"Error: el campo " + std::to_string(k + 1) + " de la linea " +
                             std::to_string(linea) + " del fichero " + fichero +
                             " no es un numero finito"};
    return valor;
}

namespace {

void salta_blancos(std::istream &entrada) {
    while (es_blanco(entrada.peek()))
        entrada.get();
}

// 99 for anything that is not a hexadecimal digit, EOF included, so the "< base" test in
// lee_digitos stops on it whatever the base.
int valor_digito(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// Digits past 2^32 change nothing once the value is clamped to 32 bits.
int64_t anade_digito(int64_t valor, int base, int digito) {
    // Capping at 2^32 keeps valor * 16 + 15 far from int64 overflow and still lies beyond int32,
    // so limita_int32 saturates as if every digit counted.
    return std::min(valor * base + digito, int64_t{1} << 32);
}

// Negation comes before the clamp, so "-2147483648" stays exact while "-3000000000" becomes the
// int32 minimum.
int32_t limita_int32(int64_t valor, bool negativo) {
    return static_cast<int32_t>(std::clamp<int64_t>(negativo ? -valor : valor,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// An integer answer as read: its sign, its magnitude clamped past 2^32, and the low eight bits of
// the magnitude, whatever its length.
struct EnteroLeido {
    bool negativo = false;
    int64_t magnitud = 0;
    uint8_t bajos = 0;
};

// White space skipped, then an optional sign and digits (0x hexadecimal, 0 octal). When the input
// does not start with a number nothing is consumed but the white space.
std::optional<EnteroLeido> lee_digitos(std::istream &entrada) {
    salta_blancos(entrada);
    EnteroLeido r;
    bool con_signo = false;
    if (entrada.peek() == '+' || entrada.peek() == '-') {
        r.negativo = entrada.get() == '-';
        con_signo = true;
    }
    // A sign with no digit after it is pushed back, so "-x" leaves "-x" on the input.
    if (!es_digito(entrada.peek())) {
        if (con_signo) {
            entrada.clear();
            entrada.unget();
        }
        return std::nullopt;
    }
    int base = 10;
    // A leading 0 selects octal and 0x or 0X hexadecimal, as in C literals.
    if (entrada.peek() == '0') {
        entrada.get();
        base = 8;
        if (entrada.peek() == 'x' || entrada.peek() == 'X') {
            entrada.get();
            base = 16;
        }
    }
    while (valor_digito(entrada.peek()) < base) {
        const int digito = valor_digito(entrada.get());
        r.magnitud = anade_digito(r.magnitud, base, digito);
        // The eight-bit cast wraps every step, keeping the magnitude modulo 256 even after the
        // clamp: "300" gives 44.
        r.bajos = static_cast<uint8_t>(r.bajos * base + digito);
    }
    return r;
}

} // namespace

std::optional<int32_t> lee_entero(std::istream &entrada) {
    const std::optional<EnteroLeido> r = lee_digitos(entrada);
    if (!r)
        return std::nullopt;
    return limita_int32(r->magnitud, r->negativo);
}

std::optional<uint8_t> lee_ocho_bits(std::istream &entrada) {
    const std::optional<EnteroLeido> r = lee_digitos(entrada);
    if (!r)
        return std::nullopt;
    // Two's complement: the low eight bits of -n are those of 256 - n.
    return r->negativo ? static_cast<uint8_t>(256 - r->bajos) : r->bajos;
}

// Reads the same shape that longitud_numero accepts and converts it with convierte_numero; an 'e'
// is consumed even when no exponent digits follow, so "1e" reads as 1.
std::optional<double> lee_real(std::istream &entrada) {
    salta_blancos(entrada);
    std::string texto;
    auto toma_digitos = [&] {
        std::size_t n = 0;
        while (es_digito(entrada.peek())) {
            texto.push_back(static_cast<char>(entrada.get()));
            ++n;
        }
        return n;
    };
    if (entrada.peek() == '+' || entrada.peek() == '-')
        texto.push_back(static_cast<char>(entrada.get()));
    std::size_t digitos = toma_digitos();
    if (entrada.peek() == '.') {
        texto.push_back(static_cast<char>(entrada.get()));
        digitos += toma_digitos();
    }
    if (digitos == 0) {
        // A sign or a point without digits is not a number: leave it for the next read.
        entrada.clear();
        for (std::size_t i = 0; i < texto.size(); ++i)
            entrada.unget();
        return std::nullopt;
    }
    if (entrada.peek() == 'e' || entrada.peek() == 'E') {
        texto.push_back(static_cast<char>(entrada.get()));
        if (entrada.peek() == '+' || entrada.peek() == '-')
            texto.push_back(static_cast<char>(entrada.get()));
        toma_digitos();
    }
    return convierte_numero(texto);
}

// Only white space, a sign and decimal digits count; the rest is ignored, no digits give 0 and the
// value saturates to int32: "12abc" gives 12, "-99999999999" the int32 minimum.
int32_t convierte_semilla(const char *argumento) {
    std::string_view texto(argumento);
    std::size_t i = 0;
    while (i < texto.size() && es_blanco(static_cast<unsigned char>(texto[i])))
        ++i;
    bool negativo = false;
    if (i < texto.size() && (texto[i] == '+' || texto[i] == '-'))
        negativo = texto[i++] == '-';
    int64_t valor = 0;
    for (; i < texto.size() && es_digito(texto[i]); ++i)
        valor = anade_digito(valor, 10, texto[i] - '0');
    return limita_int32(valor, negativo);
}
