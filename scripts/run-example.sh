#!/usr/bin/env bash
# Builds tev and runs it on the examples shipped in examples/, in a
# temporary directory:
#   1. story.txt (UTF-8) through typography.tev: dashes, «quotes», ellipses;
#   2. letter.txt (code page 866, CR LF) through demo.tev, shown converted
#      to UTF-8 for this terminal.
# Neither list asks, so the script runs the same with or without a terminal
# (without one, a question would be answered with Esc and stop the run).
# yo.tev asks about the letter ё: run it yourself at a terminal, as the
# README shows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target tev_program
tev=$PWD/build/tev
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/* "$work"/
cd "$work"
status=0

echo
echo "--- tev story.txt story.out typography.tev ---"
"$tev" story.txt story.out typography.tev || status=$?
echo
echo "--- story.out ---"
cat story.out

echo
echo "--- tev letter.txt result.txt demo.tev ---"
"$tev" letter.txt result.txt demo.tev || status=$?
echo
echo "--- result.txt (code page 866, shown in UTF-8) ---"
iconv -f CP866 -t UTF-8 result.txt
exit "$status"
