#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time
# (FUZZ_SEGUNDOS, 30 by default), the three at once, each on a scratch copy of its seed corpus
# so the repository is never written. Fails on any finding; the input that caused it is left in
# build-fuzz/hallazgos/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/instala_dependencias.sh
segundos="${FUZZ_SEGUNDOS:-30}"
dir=build-fuzz

cmake -S . -B "$dir" -G Ninja -DCON_FUZZ=ON -DCON_PRUEBAS=OFF \
      -DCMAKE_CXX_COMPILER=clang++ >/dev/null
objetivos=(fuzz_campos fuzz_menus fuzz_ejecucion)
cmake --build "$dir" --target "${objetivos[@]}"

rm -rf "$dir/corpus" "$dir/hallazgos"
mkdir -p "$dir/hallazgos"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

pids=()
for o in "${objetivos[@]}"; do
  corpus="$dir/corpus/$o"
  mkdir -p "$corpus"
  cp tests/fuzz/corpus_"${o#fuzz_}"/* "$corpus"/
  "$dir/tests/fuzz/$o" -max_total_time="$segundos" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/hallazgos/$o-" \
    "$corpus" >"$dir/$o.log" 2>&1 &
  pids+=($!)
done

fallos=0
for i in "${!objetivos[@]}"; do
  o="${objetivos[$i]}"
  estado=0
  wait "${pids[$i]}" || estado=$?
  rm -rf /tmp/fuzz_ejecucion."${pids[$i]}".*
  if [ "$estado" -eq 0 ]; then
    echo "$o: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/$o.log" || true)"
  else
    echo "$o: HALLAZGO (registro en $dir/$o.log)" >&2
    grep -E -A30 'ERROR|runtime error|fuzz_[a-z]*: ' "$dir/$o.log" | head -60 >&2 || true
    fallos=1
  fi
done
if [ "$fallos" -ne 0 ]; then
  ls -l "$dir/hallazgos" >&2
  exit 1
fi
