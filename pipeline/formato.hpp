// printf-style formatting into strings.
#pragma once

#include <cstdio>
#include <string>

// Formats into a 64-byte stack buffer first. snprintf returns the full length it needs, so a
// result of 64 characters or more is formatted a second time straight into the string's tail. A
// negative result appends nothing.
template <typename... Args>
void anade_formato(std::string &texto, const char *formato, Args... args) {
    char corto[64];
    const int n = std::snprintf(corto, sizeof corto, formato, args...);
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof corto) {
        texto.append(corto, static_cast<std::size_t>(n));
        return;
    }
    const std::size_t inicio = texto.size();
    // One extra byte makes room for the null that snprintf writes; the last resize trims it off
    // again.
    texto.resize(inicio + static_cast<std::size_t>(n) + 1);
    std::snprintf(texto.data() + inicio, static_cast<std::size_t>(n) + 1, formato, args...);
    texto.resize(inicio + static_cast<std::size_t>(n));
}

template <typename... Args> std::string formatea(const char *formato, Args... args) {
    std::string texto;
    anade_formato(texto, formato, args...);
    return texto;
}
