#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, fuzzing, memcheck and the benchmarks need,
# when missing. Every build script calls it first; with everything installed it only asks dpkg.
# libclang-rt-dev follows the default clang, whose fuzzer and sanitizer runtimes it brings.
set -euo pipefail
paquetes=(cmake ninja-build g++ clang clang-format libclang-rt-dev libgtest-dev libgmock-dev
          libgeographiclib-dev libeigen3-dev libbenchmark-dev valgrind strace hyperfine jq time)
faltan=()
for p in "${paquetes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || faltan+=("$p")
done
if ((${#faltan[@]})); then
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  [ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")
  "${apt[@]}" install -y "${faltan[@]}" || { "${apt[@]}" update && "${apt[@]}" install -y "${faltan[@]}"; }
fi
