#!/bin/bash
# Whole-process timings with hyperfine, against the floor of any process: bench/vacio.c built
# with gcc -O2 (starts and exits).
#   1. tolvik on the example against the floor (1000 runs each);
#   2. 1000 seeds on the example, one process after another and with xargs -P over every core,
#      each against 1000 runs of the floor;
#   3. tolvik on generated networks of 10 to 2000 legs with the peak resident memory of one run
#      (GNU time), and the exponent of the growth fitted by least squares on log time against
#      log legs (from 300 legs, where the inverse dominates);
#   4. with a second build directory (a build of the commit to compare with), tolvik of both on
#      1000 legs in the same hyperfine run, on every core and on two (taskset -c 0,1).
# Every comparison prints its ratio; the summary says whether each target is met. Times are
# medians.
#
#   bench/procesos.sh [build directory [build directory to compare with]]
#
# The build directory defaults to build-bench at the repository root. Needs gcc, hyperfine, jq,
# GNU time (/usr/bin/time) and taskset, installed when missing. Scratch files go to a temporary
# directory. LADOS (a list of leg counts) replaces the networks of step 3.
set -euo pipefail

raiz=$(cd "$(dirname "$0")/.." && pwd)
bash "$raiz/tools/instala_dependencias.sh"
build=$(cd "${1:-$raiz/build-bench}" && pwd)
base=""
[ $# -ge 2 ] && base=$(cd "$2" && pwd)
tolvik=$build/tolvik/tolvik
genera_red=$build/tools/genera_red
nucleos=$(nproc)
semilla=5
trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT
read -r -a lados_todos <<<"${LADOS:-10 30 100 300 600 1000 1500 2000}"

for programa in "$tolvik" "$genera_red" ${base:+"$base/tolvik/tolvik"}; do
    [ -x "$programa" ] || { echo "missing $programa" >&2; exit 1; }
done
vacio=$trabajo/vacio
gcc -O2 -o "$vacio" "$raiz/bench/vacio.c"

# Median of result $2 of hyperfine's JSON file $1, in milliseconds.
mediana() { jq -r ".results[$2].median * 1000" "$1"; }
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v a="$1" 'BEGIN { printf (a < 10 ? "%.2f" : "%.0f"), a }'; }
# Peak resident memory of one run of "$@" in the current directory, in MiB.
memoria() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}
cumple() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "NOT met") }'; }

echo "Machine: $nucleos cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "Load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

ejemplo=$trabajo/ejemplo
mkdir "$ejemplo"
for f in CARACTERISTICAS_ESTACION.txt COORDENADAS_MODELO_SINTETICO.txt Modelo_sintetico.txt; do
    cp "$raiz/examples/$f" "$ejemplo/"
done

echo "== 1. The example against the floor"
(cd "$ejemplo" && hyperfine -N --style basic --warmup 50 --runs 1000 \
    --export-json "$trabajo/ejemplo.json" -n vacio "$vacio" -n tolvik "$tolvik $semilla")
t_vacio=$(mediana "$trabajo/ejemplo.json" 0)
t_ejemplo=$(mediana "$trabajo/ejemplo.json" 1)
pico_vacio=$(cd "$ejemplo" && memoria "$vacio")
pico_ejemplo=$(cd "$ejemplo" && memoria "$tolvik" "$semilla")
echo

echo "== 2. 1000 seeds, one process at a time and $nucleos at a time"
seq 1 1000 >"$trabajo/semillas"
(cd "$ejemplo" && hyperfine --style basic --warmup 1 --runs 5 \
    --export-json "$trabajo/series.json" \
    -n "vacio x1000 -P 1" "xargs -n 1 -P 1 $vacio <'$trabajo/semillas'" \
    -n "tolvik x1000 -P 1" "xargs -n 1 -P 1 $tolvik <'$trabajo/semillas' >/dev/null" \
    -n "vacio x1000 -P $nucleos" "xargs -n 1 -P $nucleos $vacio <'$trabajo/semillas'" \
    -n "tolvik x1000 -P $nucleos" \
    "xargs -n 1 -P $nucleos $tolvik <'$trabajo/semillas' >/dev/null")
s_vacio=$(mediana "$trabajo/series.json" 0)
s_tolvik=$(mediana "$trabajo/series.json" 1)
p_vacio=$(mediana "$trabajo/series.json" 2)
p_tolvik=$(mediana "$trabajo/series.json" 3)
echo

echo "== 3. Generated networks"
declare -A t_red pico_red puntos_red
for lados in "${lados_todos[@]}"; do
    dir=$trabajo/red$lados
    puntos_red[$lados]=$("$genera_red" "$dir" "$lados" | sed 's/.*puntos: //')
    (cd "$dir" && hyperfine -N --style basic --warmup 1 --min-runs 5 \
        --export-json "$trabajo/red$lados.json" -n "tolvik $lados legs" "$tolvik $semilla")
    t_red[$lados]=$(mediana "$trabajo/red$lados.json" 0)
    pico_red[$lados]=$(cd "$dir" && memoria "$tolvik" "$semilla")
done
# Least-squares slope of log(time) on log(legs) over the networks of 300 legs and more.
exponente=$(for lados in "${lados_todos[@]}"; do
    [ "$lados" -ge 300 ] && echo "$lados ${t_red[$lados]}"
done | awk '{ x = log($1); y = log($2); n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
    END { if (n < 2) print "n/a"; else printf "%.2f", (n * sxy - sx * sy) / (n * sxx - sx * sx) }')
echo

if [ -n "$base" ]; then
    echo "== 4. 1000 legs against $base"
    dir=$trabajo/base1000
    "$genera_red" "$dir" 1000 >/dev/null
    (cd "$dir" && hyperfine -N --style basic --warmup 1 --min-runs 10 \
        --export-json "$trabajo/base8.json" \
        -n "before, $nucleos cores" "$base/tolvik/tolvik $semilla" \
        -n "after, $nucleos cores" "$tolvik $semilla")
    (cd "$dir" && hyperfine -N --style basic --warmup 1 --min-runs 10 \
        --export-json "$trabajo/base2.json" \
        -n "before, 2 cores" "taskset -c 0,1 $base/tolvik/tolvik $semilla" \
        -n "after, 2 cores" "taskset -c 0,1 $tolvik $semilla")
    b8=$(mediana "$trabajo/base8.json" 0)
    n8=$(mediana "$trabajo/base8.json" 1)
    b2=$(mediana "$trabajo/base2.json" 0)
    n2=$(mediana "$trabajo/base2.json" 1)
    pico_base=$(cd "$dir" && memoria "$base/tolvik/tolvik" "$semilla")
    echo
fi

echo "== Summary (medians)"
echo
echo "Load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| run | median | ratio to the floor | peak memory |"
echo "|---|---|---|---|"
echo "| vacio (floor) | $(ms "$t_vacio") ms | 1.00 | $pico_vacio MiB |"
echo "| tolvik, example (10 legs) | $(ms "$t_ejemplo") ms | $(cociente "$t_ejemplo" "$t_vacio") | $pico_ejemplo MiB |"
echo "| 1000 seeds -P 1: vacio | $(ms "$s_vacio") ms | 1.00 | |"
echo "| 1000 seeds -P 1: tolvik | $(ms "$s_tolvik") ms | $(cociente "$s_tolvik" "$s_vacio") | |"
echo "| 1000 seeds -P $nucleos: vacio | $(ms "$p_vacio") ms | 1.00 | |"
echo "| 1000 seeds -P $nucleos: tolvik | $(ms "$p_tolvik") ms | $(cociente "$p_tolvik" "$p_vacio") | |"
echo
echo "| legs | points | median | ratio to 10 legs | peak memory |"
echo "|---|---|---|---|---|"
for lados in "${lados_todos[@]}"; do
    echo "| $lados | ${puntos_red[$lados]} | $(ms "${t_red[$lados]}") ms |" \
        "$(cociente "${t_red[$lados]}" "${t_red[${lados_todos[0]}]}") | ${pico_red[$lados]} MiB |"
done
echo
echo "Fitted growth from 300 legs: time ~ legs^$exponente"
if [ -n "$base" ]; then
    echo
    echo "| 1000 legs | before | after | ratio |"
    echo "|---|---|---|---|"
    echo "| $nucleos cores | $(ms "$b8") ms | $(ms "$n8") ms | $(cociente "$n8" "$b8") |"
    echo "| 2 cores | $(ms "$b2") ms | $(ms "$n2") ms | $(cociente "$n2" "$b2") |"
    echo "| peak memory | $pico_base MiB | ${pico_red[1000]:-n/a} MiB | |"
fi
echo
echo "Targets:"
echo "- example <= 1.5x the floor: $(cumple "$(cociente "$t_ejemplo" "$t_vacio")" 1.5)"
echo "- 1000 seeds one at a time <= 1.5x the floor's: $(cumple "$(cociente "$s_tolvik" "$s_vacio")" 1.5)"
if [ -n "${t_red[1000]:-}" ]; then
    echo "- 1000 legs peak memory <= 150 MiB: $(cumple "${pico_red[1000]}" 150)"
fi
if [ -n "${t_red[2000]:-}" ]; then
    echo "- 2000 legs <= 3 s: $(cumple "${t_red[2000]}" 3000)"
    echo "- 2000 legs peak memory <= 500 MiB: $(cumple "${pico_red[2000]}" 500)"
fi
if [ -n "$base" ]; then
    echo "- 1000 legs <= 0.35x before on $nucleos cores: $(cumple "$(cociente "$n8" "$b8")" 0.35)"
    echo "- 1000 legs <= 0.6x before on 2 cores: $(cumple "$(cociente "$n2" "$b2")" 0.6)"
fi
