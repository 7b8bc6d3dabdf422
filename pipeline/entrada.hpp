// Input lines, fields and numbers; console answers and the seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Length of the longest prefix of texto that is a decimal number (optional sign, digits with an
// optional ".", optional exponent), 0 when there is none. No white space is skipped.
std::size_t longitud_numero(std::string_view texto);

// A field as a number: leading white space skipped, the number read up to the first character
// that cannot continue it; 0 when the field does not start with a number. Independent of locale.
double convierte_numero(std::string_view campo);

// The fields of a line cut at ";". Field k (from 0) is "" when the line has fewer fields.
struct Campos {
    std::vector<std::string_view> partes;
    std::string_view operator[](std::size_t k) const {
        return k < partes.size() ? partes[k] : std::string_view{};
    }
    double numero(std::size_t k) const { return convierte_numero((*this)[k]); }
};
Campos corta_campos(std::string_view linea);

struct LineaEntrada {
    int32_t numero = 0; // from 1, counting every line of the file
    std::string texto;
};

// Every line of a file in the directory that holds more than white space, line ends (LF, CRLF or
// a lone CR) removed and a leading UTF-8 byte-order mark skipped. Throws ErrorEjecucion naming
// the file when it cannot be opened or read, or when it is UTF-16 text.
std::vector<LineaEntrada> lee_lineas(const std::filesystem::path &directorio,
                                     const std::string &nombre);

// Field k (from 0) of a line as a number; a value too large to be finite stops the run with a
// message naming the file, the line and the field.
double numero_finito(const Campos &campos, std::size_t k, const std::string &fichero,
                     int32_t linea);

// Reads the next integer answer (white space skipped; 0x hexadecimal, 0 octal), clamped to 32
// bits. When the input does not start with a number nothing is consumed but the white space.
std::optional<int32_t> lee_entero(std::istream &entrada);
// Reads the next integer answer in the same way and gives the low eight bits of its value, of any
// length (two's complement for a negative answer): 4294967297 gives 1, -1 gives 255.
std::optional<uint8_t> lee_ocho_bits(std::istream &entrada);
// Reads the next decimal floating-point answer in the same way.
std::optional<double> lee_real(std::istream &entrada);

// Decimal integer from the start of a command-line argument, clamped to 32 bits; 0 when the
// argument does not start with a number.
int32_t convierte_semilla(const char *argumento);
