#!/bin/bash
# The append's cost, whole processes under hyperfine -N (medians):
#   1. tolvik on the example against the floor (bench/vacio.c) and, with a second build
#      directory, against that build's tolvik, all three in the same hyperfine run;
#   2. tolvik appending to result files of ten records and of 100,000 records, each command
#      started in its directory by the floor's own exec (see bench/en_directorio.c);
#   3. the same comparisons with the runs interleaved (bench/alterna.c), which takes out the drift
#      of the machine between one command's runs and the next command's.
#
#   bench/anexo.sh [build directory [build directory to compare with]]
#
# The build directory defaults to build-bench at the repository root. RUNS sets the runs per
# command (1000).
set -euo pipefail

raiz=$(cd "$(dirname "$0")/.." && pwd)
bash "$raiz/tools/instala_dependencias.sh"
build=$(cd "${1:-$raiz/build-bench}" && pwd)
base=""
[ $# -ge 2 ] && base=$(cd "$2" && pwd)
runs=${RUNS:-1000}
semilla=5
trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT
# Both programs are run from paths of the same length in the scratch directory: where a program
# lives moves the time of a run by several per cent.
mkdir "$trabajo/t1" "$trabajo/t0"
tolvik=$trabajo/t1/tolvik
cp "$build/tolvik/tolvik" "$tolvik"
if [ -n "$base" ]; then
    cp "$base/tolvik/tolvik" "$trabajo/t0/tolvik"
    base=$trabajo/t0/tolvik
fi
vacio=$trabajo/vacio
gcc -O2 -o "$vacio" "$raiz/bench/vacio.c"
en=$trabajo/en_directorio
gcc -O2 -o "$en" "$raiz/bench/en_directorio.c"
alterna=$trabajo/alterna
gcc -O2 -o "$alterna" "$raiz/bench/alterna.c"

mediana() { jq -r ".results[$2].median * 1000" "$1"; }
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
ejemplo() {
    mkdir -p "$1"
    for f in CARACTERISTICAS_ESTACION.txt COORDENADAS_MODELO_SINTETICO.txt Modelo_sintetico.txt; do
        cp "$raiz/examples/$f" "$1/"
    done
}

echo "Machine: $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== 1. The example: floor, this build${base:+, the build to compare with}"
ejemplo "$trabajo/ejemplo"
(cd "$trabajo/ejemplo" && hyperfine -N --style basic --warmup 50 --runs "$runs" \
    --export-json "$trabajo/ejemplo.json" -n vacio "$vacio" -n tolvik "$tolvik $semilla" \
    ${base:+-n base "$base $semilla"})
t_vacio=$(mediana "$trabajo/ejemplo.json" 0)
t_nuevo=$(mediana "$trabajo/ejemplo.json" 1)
echo "tolvik / floor: $(cociente "$t_nuevo" "$t_vacio")"
if [ -n "$base" ]; then
    t_base=$(mediana "$trabajo/ejemplo.json" 2)
    echo "tolvik / base: $(cociente "$t_nuevo" "$t_base")  (base / floor: $(cociente "$t_base" "$t_vacio"))"
fi
echo

echo "== 2. Appending to files of 10 and of 100000 records"
for n in 10 100000; do
    ejemplo "$trabajo/r$n"
    (cd "$trabajo/r$n" && "$tolvik" 1 >/dev/null)
    for f in Matriz_R_a.txt Matriz_R_d.txt Sigma.txt Aceptada_denegada_angulos.txt \
        TestChiCuadrado.txt; do
        awk -v n="$n" '{ s = s $0 "\n" } END { for (i = 1; i < n; i++) printf "%s", s }' \
            "$trabajo/r$n/$f" >>"$trabajo/r$n/$f"
    done
    echo "r$n: $(du -sh "$trabajo/r$n" | cut -f1)"
done
hyperfine -N --style basic --warmup 50 --runs "$runs" --export-json "$trabajo/anexo.json" \
    -n vacio "$en $trabajo/r10 $vacio" \
    -n "10 records" "$en $trabajo/r10 $tolvik $semilla" \
    -n "100000 records" "$en $trabajo/r100000 $tolvik $semilla"
a_vacio=$(mediana "$trabajo/anexo.json" 0)
a_10=$(mediana "$trabajo/anexo.json" 1)
a_100000=$(mediana "$trabajo/anexo.json" 2)
echo "100000 / 10 records: $(cociente "$a_100000" "$a_10")  (10 records / floor: $(cociente "$a_10" "$a_vacio"))"
echo

echo "== 3. Interleaved, $runs runs each"
"$alterna" "$runs" "$trabajo/ejemplo:$vacio" "$trabajo/ejemplo:$tolvik" \
    ${base:+"$trabajo/ejemplo:$base"}
"$alterna" "$runs" "$trabajo/r10:$tolvik" "$trabajo/r100000:$tolvik"
