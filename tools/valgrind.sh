#!/usr/bin/env bash
# Runs the example once with tolvik and once with parvane under valgrind's memcheck, each in a
# scratch copy of examples/. tolvik must end with no error and no leak; parvane never ends by
# itself, so it is interrupted once its "t= " line and its result records are out, and only its
# errors count. It starts with SIGINT and SIGTERM at their default action even when this script
# was started with them ignored (a background job of a non-interactive shell ignores SIGINT).
# The build directory is VALGRIND_DIR (build-valgrind by default): a dynamically linked build,
# since memcheck cannot replace the allocator of a static program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/instala_dependencias.sh
dir="${VALGRIND_DIR:-build-valgrind}"
cmake -S . -B "$dir" -G Ninja -DENLACE_ESTATICO=OFF -DCON_PRUEBAS=OFF >/dev/null
cmake --build "$dir" --target tolvik parvane

trabajo="$(pwd)/$dir/valgrind"
rm -rf "$trabajo"
mkdir -p "$trabajo/tolvik" "$trabajo/parvane"
for d in tolvik parvane; do
  cp examples/CARACTERISTICAS_ESTACION.txt examples/COORDENADAS_MODELO_SINTETICO.txt \
     examples/Modelo_sintetico.txt "$trabajo/$d"/
done
fallos=0

# An error summary of zero errors, or the log and a failure.
sin_errores() {
  if ! grep -q "ERROR SUMMARY: 0 errors from 0 contexts" "$1"; then
    echo "valgrind: errores en $2 ($1):" >&2
    cat "$1" >&2
    fallos=1
  fi
}

memcheck=(valgrind --tool=memcheck --error-exitcode=1 --track-origins=yes)

echo "tolvik bajo memcheck..."
codigo=0
(cd "$trabajo/tolvik" && "${memcheck[@]}" --leak-check=full \
   --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
   --log-file="$trabajo/tolvik.log" "$OLDPWD/$dir/tolvik/tolvik" 3 >"$trabajo/tolvik.out") ||
  codigo=$?
if [ "$codigo" -ne 0 ]; then
  echo "valgrind: tolvik acabo con $codigo" >&2
  fallos=1
fi
sin_errores "$trabajo/tolvik.log" tolvik
grep -q "All heap blocks were freed" "$trabajo/tolvik.log" ||
  grep -q "definitely lost: 0 bytes" "$trabajo/tolvik.log" || {
  echo "valgrind: tolvik pierde memoria" >&2
  fallos=1
}

echo "parvane bajo memcheck..."
printf '1\n2\n' >"$trabajo/respuestas"
senales=()
env --default-signal=INT,TERM true 2>/dev/null && senales=(env "--default-signal=INT,TERM")
(cd "$trabajo/parvane" && exec "${senales[@]}" "${memcheck[@]}" --leak-check=no \
   --log-file="$trabajo/parvane.log" "$OLDPWD/$dir/parvane/parvane" 3 \
   <"$trabajo/respuestas" >"$trabajo/parvane.out") &
pid=$!
# Wait for the elapsed-time line and the last of the five records, then interrupt.
for _ in $(seq 1 600); do
  if grep -q "^t= " "$trabajo/parvane.out" 2>/dev/null &&
     [ -s "$trabajo/parvane/TestChiCuadrado.txt" ]; then
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    break
  fi
  sleep 0.5
done
listo=0
grep -q "^t= " "$trabajo/parvane.out" && [ -s "$trabajo/parvane/TestChiCuadrado.txt" ] && listo=1
# Whether pid ends within $1 seconds.
termina_en() {
  for _ in $(seq 1 $(($1 * 10))); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}

if kill -0 "$pid" 2>/dev/null; then
  sleep 1
  # SIGINT first; SIGTERM if it is still running (an env without --default-signal leaves an
  # ignored SIGINT ignored), and SIGKILL, with no summary, as the last resort.
  for senal in INT TERM; do
    kill -"$senal" "$pid" 2>/dev/null || true
    termina_en 10 && break
    echo "valgrind: parvane sigue tras SIG$senal" >&2
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    fallos=1
  fi
  wait "$pid" || true
else
  wait "$pid" || true
  echo "valgrind: parvane acabo por si mismo" >&2
  fallos=1
fi
if [ "$listo" -ne 1 ]; then
  echo "valgrind: parvane no llego a escribir sus resultados" >&2
  fallos=1
fi
sin_errores "$trabajo/parvane.log" parvane

if [ "$fallos" -ne 0 ]; then
  exit 1
fi
echo "valgrind: sin errores (tolvik sin fugas)"
