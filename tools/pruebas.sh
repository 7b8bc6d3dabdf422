#!/usr/bin/env bash
# Builds and runs every test. SANEAR=1 builds under AddressSanitizer and UBSan in build-saneado/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/instala_dependencias.sh
if [ "${SANEAR:-0}" = 1 ]; then
  dir=build-saneado
  # -O1 with line tables: quicker to build, and reports still name their lines.
  opciones=(-DSANEAR=ON "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1 -DNDEBUG")
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
else
  dir=build
  opciones=()
fi
cmake -S . -B "$dir" -G Ninja "${opciones[@]}" >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
