#!/usr/bin/env bash
# Builds tev and runs it on the example shipped in examples/: the letter is
# rewritten by the list demo.tev into a file in a temporary directory, which
# is then shown (converted from code page 866 for this terminal).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target tev_program
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/letter.txt examples/demo.tev "$work"/
(cd "$work" && "$OLDPWD"/build/tev letter.txt result.txt demo.tev) || status=$?
echo
echo "--- result.txt ---"
iconv -f CP866 -t UTF-8 "$work/result.txt"
exit "${status:-0}"
