#!/usr/bin/env bash
# Installs what is missing, builds, and runs tolvik on the bundled example in a scratch copy
# under build/ejemplo (the source tree is never written). Optional argument: the seed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/instala_dependencias.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target parvane tolvik
dir=build/ejemplo
rm -rf "$dir"
mkdir -p "$dir"
cp examples/CARACTERISTICAS_ESTACION.txt examples/COORDENADAS_MODELO_SINTETICO.txt \
   examples/Modelo_sintetico.txt "$dir"/
(cd "$dir" && ../tolvik/tolvik "$@")
echo
echo "Ficheros de resultados en $(cd "$dir" && pwd):"
for f in Matriz_R_a.txt Matriz_R_d.txt Sigma.txt Aceptada_denegada_angulos.txt TestChiCuadrado.txt; do
  echo "  $f"
done
