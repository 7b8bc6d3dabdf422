#!/bin/bash
# Whole-process timings with hyperfine: tolvik on the example against the floor program suelo
# (same C++ runtime, only starts and exits), tolvik on generated networks of 10 to 1000 legs with
# the peak memory of one run, and a 1000-seed series run one process at a time and with xargs -P
# over every core. Times are medians.
#
#   bench/procesos.sh [build directory]        (default: build-bench at the repository root)
#
# Needs hyperfine, jq and GNU time (/usr/bin/time), installed when missing. Scratch files go to
# a temporary directory.
set -euo pipefail

raiz=$(cd "$(dirname "$0")/.." && pwd)
bash "$raiz/tools/instala_dependencias.sh"
build=$(cd "${1:-$raiz/build-bench}" && pwd)
tolvik=$build/tolvik/tolvik
suelo=$build/bench/suelo
genera_red=$build/tools/genera_red
nucleos=$(nproc)
semilla=5
trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT

for programa in "$tolvik" "$suelo" "$genera_red"; do
    [ -x "$programa" ] || { echo "missing $programa: build with -DCON_BENCH=ON" >&2; exit 1; }
done

# Median of result $2 of hyperfine's JSON file $1, in milliseconds.
mediana() { jq -r ".results[$2].median * 1000" "$1"; }
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a }'; }
# Peak resident memory of one run in the current directory, in MiB.
memoria() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'; }

echo "Machine: $nucleos cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "Load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

ejemplo=$trabajo/ejemplo
mkdir "$ejemplo"
for f in CARACTERISTICAS_ESTACION.txt COORDENADAS_MODELO_SINTETICO.txt Modelo_sintetico.txt; do
    cp "$raiz/examples/$f" "$ejemplo/"
done

echo "== The example against the floor"
(cd "$ejemplo" && hyperfine -N --style basic --warmup 50 --runs 1000 \
    --export-json "$trabajo/ejemplo.json" -n suelo "$suelo" -n tolvik "$tolvik $semilla")
t_suelo=$(mediana "$trabajo/ejemplo.json" 0)
t_ejemplo=$(mediana "$trabajo/ejemplo.json" 1)
echo

echo "== Generated networks"
lados_todos=(10 30 100 300 600 1000)
declare -A t_red pico_red puntos_red
for lados in "${lados_todos[@]}"; do
    dir=$trabajo/red$lados
    puntos_red[$lados]=$("$genera_red" "$dir" "$lados" | sed 's/.*puntos: //')
    (cd "$dir" && hyperfine -N --style basic --warmup 2 --min-runs 5 \
        --export-json "$trabajo/red$lados.json" -n "tolvik $lados lados" "$tolvik $semilla")
    t_red[$lados]=$(mediana "$trabajo/red$lados.json" 0)
    pico_red[$lados]=$(cd "$dir" && memoria "$tolvik" "$semilla")
done
pico_suelo=$(cd "$ejemplo" && memoria "$suelo")
pico_ejemplo=$(cd "$ejemplo" && memoria "$tolvik" "$semilla")
echo

echo "== 1000 seeds, one process at a time and $nucleos at a time"
seq 1 1000 >"$trabajo/semillas"
(cd "$ejemplo" && hyperfine --style basic --warmup 1 --runs 5 \
    --export-json "$trabajo/series.json" \
    -n "suelo x1000 -P 1" "xargs -n 1 -P 1 $suelo <'$trabajo/semillas'" \
    -n "tolvik x1000 -P 1" "xargs -n 1 -P 1 $tolvik <'$trabajo/semillas'" \
    -n "suelo x1000 -P $nucleos" "xargs -n 1 -P $nucleos $suelo <'$trabajo/semillas'" \
    -n "tolvik x1000 -P $nucleos" "xargs -n 1 -P $nucleos $tolvik <'$trabajo/semillas'")
s_suelo=$(mediana "$trabajo/series.json" 0)
s_tolvik=$(mediana "$trabajo/series.json" 1)
p_suelo=$(mediana "$trabajo/series.json" 2)
p_tolvik=$(mediana "$trabajo/series.json" 3)
echo

echo "== Summary (medians)"
echo
echo "| run | median | ratio to the floor | peak memory |"
echo "|---|---|---|---|"
echo "| suelo (floor) | $(ms "$t_suelo") ms | 1.00 | $pico_suelo MiB |"
echo "| tolvik, example (10 legs) | $(ms "$t_ejemplo") ms | $(cociente "$t_ejemplo" "$t_suelo") | $pico_ejemplo MiB |"
echo "| 1000 seeds -P 1: suelo | $(ms "$s_suelo") ms | 1.00 | |"
echo "| 1000 seeds -P 1: tolvik | $(ms "$s_tolvik") ms | $(cociente "$s_tolvik" "$s_suelo") | |"
echo "| 1000 seeds -P $nucleos: suelo | $(ms "$p_suelo") ms | 1.00 | |"
echo "| 1000 seeds -P $nucleos: tolvik | $(ms "$p_tolvik") ms | $(cociente "$p_tolvik" "$p_suelo") | |"
echo
echo "Series speed-up with $nucleos processes: $(cociente "$s_tolvik" "$p_tolvik")"
echo
echo "| legs | points | median | ratio to 10 legs | ratio to the floor | peak memory |"
echo "|---|---|---|---|---|---|"
for lados in "${lados_todos[@]}"; do
    echo "| $lados | ${puntos_red[$lados]} | $(ms "${t_red[$lados]}") ms |" \
        "$(cociente "${t_red[$lados]}" "${t_red[10]}") |" \
        "$(cociente "${t_red[$lados]}" "$t_suelo") | ${pico_red[$lados]} MiB |"
done
echo
cumple() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? "met" : "NOT met") }'; }
echo "Targets:"
echo "- example within 2x of the floor: $(cumple "$t_ejemplo" "$(awk -v s="$t_suelo" 'BEGIN { print 2 * s }')")"
echo "- 300 legs under 0.5 s: $(cumple "${t_red[300]}" 500)"
echo "- 1000 legs under 5 s: $(cumple "${t_red[1000]}" 5000)"
