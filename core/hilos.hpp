// Work shared among the process's cores.
#pragma once

#include <cstdint>
#include <functional>

// The most threads a matrix computation starts; the memory refusal counts a block of the
// inverse for each.
inline constexpr int32_t nucleos_maximos = 64;

// Usable cores of this process (its affinity mask), at least 1 and at most nucleos_maximos.
int32_t nucleos_disponibles();

// Runs trabaja on `hilos` threads, the caller's own among them (with one, no thread is
// started). Each call takes task numbers from siguiente() until it gives one past the last;
// the first exception stops the handing out of tasks and is thrown again once all are done.
void reparte(int32_t hilos, const std::function<void(const std::function<int32_t()> &)> &trabaja);
