#!/usr/bin/env bash
# Runs tolvik and parvane of two builds on the same generated networks and compares, byte for
# byte, every file each run writes or appends and its console output (the elapsed-time line
# aside). For checking a change against the commit before it:
#
#   tools/compara_con_base.sh <build before> <build after> [legs ...]    (default 10 30 100 300 600)
#
# parvane answers mode 1 and ellipsoid 2 and is interrupted once its records are appended.
# PROGRAMAS="tolvik" leaves parvane out (its matrix files of large networks take long).
set -euo pipefail
antes=$(cd "$1" && pwd)
despues=$(cd "$2" && pwd)
shift 2
lados_todos=("${@:-10 30 100 300 600}")
# shellcheck disable=SC2206
lados_todos=(${lados_todos[*]})
trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT
fallos=0

# Runs program $2 of build $1 with seed $3 in directory $4.
corre() {
    local build=$1 programa=$2 semilla=$3 dir=$4
    if [ "$programa" = tolvik ]; then
        (cd "$dir" && "$build/tolvik/tolvik" "$semilla" >salida.txt)
        return
    fi
    (cd "$dir" && exec "$build/parvane/parvane" "$semilla" <<<$'1\n2\n' >salida.txt) &
    local pid=$!
    until [ -s "$dir/TestChiCuadrado.txt" ] || ! kill -0 "$pid" 2>/dev/null; do
        sleep 0.05
    done
    sleep 0.3
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

for lados in "${lados_todos[@]}"; do
    "$despues/tools/genera_red" "$trabajo/red" "$lados" >/dev/null
    for programa in ${PROGRAMAS:-tolvik parvane}; do
        for semilla in 3 8; do
            for cual in antes despues; do
                d=$trabajo/$cual
                rm -rf "$d"
                cp -r "$trabajo/red" "$d"
                build=$antes
                [ "$cual" = despues ] && build=$despues
                corre "$build" "$programa" "$semilla" "$d"
                # A second run appends a second record to the five result files.
                [ "$programa" = tolvik ] && corre "$build" tolvik $((semilla + 1)) "$d"
                sed -i '/^t= /d' "$d/salida.txt"
            done
            n=$(find "$trabajo/despues" -type f | wc -l)
            if diff -r "$trabajo/antes" "$trabajo/despues" >/dev/null; then
                echo "iguales: $programa, $lados lados, semilla $semilla ($n ficheros)"
            else
                echo "DISTINTOS: $programa, $lados lados, semilla $semilla" >&2
                diff -rq "$trabajo/antes" "$trabajo/despues" >&2 || true
                fallos=1
            fi
        done
    done
done
exit "$fallos"
