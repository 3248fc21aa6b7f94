#!/usr/bin/env bash
# The manual pages: groff formats both without a single warning, each
# names the project's version in its title line, every option of the help
# text (and -h, --help, --version) in its options section, and every exit
# code of base/failure.h in its exit status section.
#
#   TEV_VERSION=1.0.0 man_test.sh SOURCE_DIR
source "$(dirname "$0")/common.sh"
source_dir=$1
command -v groff >/dev/null || skip "groff is missing"

# The options of the help: the key (capitals, "?" or "/" after the "/") at
# the start of its indented lines, and the value when it is a fixed word
# (/E=866), not a placeholder (/P=каталог is /P=).
mapfile -t options < <(LC_ALL=C sed -nE 's#^  (/[A-Z?/][A-Z0-9]*)(=[^ ]*)?( .*)?$#\1\2#p' \
                         "$source_dir/help/tev-help.txt" | LC_ALL=C sed -E 's/=[^A-Z0-9].*$/=/')
options+=(-h --help --version)
[ "${#options[@]}" -ge 18 ] || fail "only ${#options[@]} options found in the help"
mapfile -t codes < <(sed -nE 's/^ *kExit[A-Za-z]+ = ([0-9]+),$/\1/p' "$source_dir/src/base/failure.h")
[ "${#codes[@]}" -ge 7 ] || fail "only ${#codes[@]} exit codes found in base/failure.h"

while read -r page options_section exit_section; do
  file=$source_dir/man/$page
  LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z "$file" 2>"$scratch/warnings" ||
    fail "groff failed on $page"
  [ ! -s "$scratch/warnings" ] || fail "groff warns on $page: $(cat "$scratch/warnings")"
  grep -q "^\.TH TEV 1 [^ ]* \"tev ${TEV_VERSION:?}\" " "$file" ||
    fail "$page: the title line does not name tev ${TEV_VERSION}"

  # The items of a section: the line after each .TP or .TQ, "\-" as "-".
  items() {
    awk -v section="$1" '
      /^\.SH / { inside = ($0 == ".SH " section) }
      inside && item { print; item = 0 }
      inside && /^\.T[PQ]$/ { item = 1 }' "$file" | sed 's/\\-/-/g'
  }
  heads=$(items "$options_section")
  for option in "${options[@]}"; do
    grep -qF -- "$option" <<<"$heads" || fail "$page: no item for option $option"
  done
  statuses=$(items "$exit_section")
  for code in "${codes[@]}"; do
    grep -qx "\.B $code" <<<"$statuses" || fail "$page: exit status $code is not listed"
  done
done <<'PAGES'
tev.1 OPTIONS "EXIT STATUS"
ru/tev.1 КЛЮЧИ "КОДЫ ЗАВЕРШЕНИЯ"
PAGES
echo "passed"
