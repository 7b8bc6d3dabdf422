// Field cutting and number conversion on arbitrary bytes. The input buffer is exactly as long
// as the data, so any read past a field's end is caught by AddressSanitizer.
#include "entrada.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void falla(const char *que, std::string_view texto) {
    std::fprintf(stderr, "fuzz_campos: %s (campo de %zu bytes)\n", que, texto.size());
    std::abort();
}

bool es_blanco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool mismo_double(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void comprueba_numero(std::string_view campo) {
    const double valor = convierte_numero(campo);
    if (std::isnan(valor))
        falla("convierte_numero da NaN", campo);

    std::size_t i = 0;
    while (i < campo.size() && es_blanco(campo[i]))
        ++i;
    const std::string_view resto = campo.substr(i);
    const std::size_t n = longitud_numero(resto);
    if (n > resto.size())
        falla("longitud_numero mayor que el texto", resto);
    if (n == 0) {
        if (!mismo_double(valor, 0.0))
            falla("un campo sin numero no da +0", campo);
        return;
    }

    const std::string_view prefijo = resto.substr(0, n);
    bool con_digito = false;
    for (char c : prefijo) {
        con_digito = con_digito || (c >= '0' && c <= '9');
        if (std::strchr("+-0123456789.eE", c) == nullptr || c == '\0')
            falla("el numero contiene un caracter ajeno", prefijo);
    }
    if (!con_digito)
        falla("numero sin digitos", prefijo);
    // The longest number prefix of any longer prefix of the text is still this one.
    if (longitud_numero(prefijo) != n ||
        (n < resto.size() && longitud_numero(resto.substr(0, n + 1)) != n))
        falla("longitud_numero no es el prefijo mas largo", resto);

    // The prefix holds only a plain decimal number, which strtod in the C locale rounds
    // correctly and takes to infinity or zero when out of range.
    const std::string copia(prefijo);
    char *fin = nullptr;
    const double referencia = std::strtod(copia.c_str(), &fin);
    if (fin != copia.c_str() + copia.size())
        falla("strtod no acepta el numero entero", prefijo);
    if (!mismo_double(valor, referencia))
        falla("convierte_numero difiere del redondeo correcto", prefijo);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tamano) {
    const std::string_view linea(reinterpret_cast<const char *>(datos), tamano);
    const Campos campos = corta_campos(linea);

    std::size_t separadores = 0;
    for (char c : linea)
        separadores += c == ';' ? 1 : 0;
    if (campos.partes.size() != separadores + 1)
        falla("numero de campos distinto de separadores + 1", linea);

    // The fields are views into the line and rebuild it with their separators.
    std::size_t posicion = 0;
    for (std::size_t k = 0; k < campos.partes.size(); ++k) {
        const std::string_view parte = campos.partes[k];
        if (parte.data() != linea.data() + posicion)
            falla("el campo no empieza donde acaba el anterior", parte);
        if (parte.find(';') != std::string_view::npos)
            falla("el campo contiene un separador", parte);
        posicion += parte.size();
        if (k + 1 < campos.partes.size()) {
            if (posicion >= linea.size() || linea[posicion] != ';')
                falla("falta el separador tras el campo", parte);
            ++posicion;
        }
        if (campos[k] != parte)
            falla("el acceso por indice no devuelve el campo", parte);
        comprueba_numero(parte);
    }
    if (posicion != linea.size())
        falla("los campos no cubren la linea", linea);
    if (!campos[campos.partes.size()].empty() || campos.numero(campos.partes.size() + 7) != 0.0)
        falla("un campo que falta no esta vacio", linea);

    comprueba_numero(linea);
    return 0;
}
