# Shared by the packaging tests (sourced): a scratch directory, skipping and
# failing, and running a program the way an ordinary user would, without a
# terminal.
set -euo pipefail

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every user may enter the scratch directory: when the test runs as root,
# the programs under test run as nobody.  Under /tmp for root, since
# nobody may not be able to reach root's TMPDIR.
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
  scratch=$(mktemp -d /tmp/tev-packaging.XXXXXX)
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  give_to_user() { chown -R 65534:65534 "$@"; }
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tev-packaging.XXXXXX")
  as_user=()
  give_to_user() { :; }
fi
chmod 755 "$scratch"
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

# The user's home, with the settings directory the user may write.
home=$scratch/home
mkdir -p "$home/.config"
give_to_user "$home"

# run_as_user DIR COMMAND...: runs COMMAND in DIR as the user (nobody under
# root, else the caller), without a controlling terminal (setsid), with a
# clean environment: HOME and XDG_CONFIG_HOME in the scratch directory,
# LC_ALL=C unless locale is set.
run_as_user() {
  local dir=$1
  shift
  (cd "$dir" && env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    LC_ALL="${locale:-C}" "${as_user[@]}" setsid -w "$@")
}

# expect_same WHAT EXPECTED ACTUAL: the two files hold the same bytes.
expect_same() {
  cmp -s "$2" "$3" || { diff <(od -c "$2") <(od -c "$3") | head -20 >&2; fail "$1 differs"; }
}

# The files a complete install holds under its prefix, one a line, sorted:
# the program, the two manual pages (compressed where the build had gzip)
# and every file of examples/.  Nothing else (no test or benchmark).
installed_files() {
  local build=$1 source_dir=$2 suffix=""
  [ -f "$build/man/tev.1.gz" ] && suffix=.gz
  {
    echo "bin/tev"
    echo "share/man/man1/tev.1$suffix"
    echo "share/man/ru/man1/tev.1$suffix"
    (cd "$source_dir/examples" && find . -type f | sed 's|^\./|share/doc/tev/examples/|')
  } | LC_ALL=C sort
}

# check_tree BUILD SOURCE PREFIX: the files under PREFIX (an installed
# /usr) are exactly the install's and hold what the build and the source
# hold: the finished program, the pages, the examples.
check_tree() {
  local build=$1 source_dir=$2 prefix=$3
  diff <(installed_files "$build" "$source_dir") \
       <(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >&2 ||
    fail "the installed files are not the expected ones"
  expect_same "the installed program" "$build/tev" "$prefix/bin/tev"
  [ -x "$prefix/bin/tev" ] || fail "the installed program is not executable"
  local page source_page installed
  while read -r page source_page; do
    installed=$prefix/share/man/$page
    if [ -f "$installed.gz" ]; then
      gzip -dc "$installed.gz" >"$scratch/page"
      installed=$scratch/page
    fi
    expect_same "the installed page $page" "$source_dir/man/$source_page" "$installed"
  done <<'PAGES'
man1/tev.1 tev.1
ru/man1/tev.1 ru/tev.1
PAGES
  (cd "$source_dir/examples" && find . -type f) | while read -r name; do
    expect_same "the installed example $name" "$source_dir/examples/$name" \
      "$prefix/share/doc/tev/examples/$name"
  done
}

# run_examples PROGRAM EXPECTED_DIR EXAMPLES_DIR: the UTF-8 and the CP866
# example of EXAMPLES_DIR, each a file-to-file run of PROGRAM as the user
# in a copy of the examples, give the expected results byte for byte; the
# UTF-8 run writes nothing on standard output or error.
run_examples() {
  local program=$1 expected=$2 examples=$3
  local work=$scratch/examples-run
  rm -rf "$work"
  mkdir "$work"
  cp "$examples"/* "$work"/
  give_to_user "$work"
  local output
  output=$(run_as_user "$work" "$program" story.txt story.out typography.tev 2>&1) ||
    fail "the UTF-8 example ended with exit status $?: $output"
  [ -z "$output" ] || fail "the UTF-8 example wrote: $output"
  expect_same "the UTF-8 example's result" "$expected/story.expected" "$work/story.out"
  run_as_user "$work" "$program" letter.txt letter.out demo.tev >/dev/null ||
    fail "the CP866 example ended with exit status $?"
  expect_same "the CP866 example's result" "$expected/letter.expected" "$work/letter.out"
}

# render_pages PREFIX: where man(1) is there, both installed pages render
# without a warning, each with its NAME line.
render_pages() {
  local prefix=$1
  command -v man >/dev/null || { echo "man is missing: the pages are not rendered"; return 0; }
  local page name
  while read -r page name; do
    local file
    file=$(ls "$prefix/share/man/$page"*)
    LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --warnings -l "$file" \
      >"$scratch/rendered" 2>"$scratch/warnings" || fail "man -l $page failed"
    [ ! -s "$scratch/warnings" ] || fail "man -l $page warns: $(cat "$scratch/warnings")"
    grep -qF "$name" "$scratch/rendered" || fail "man -l $page lacks its NAME line"
  done <<'PAGES'
man1/tev.1 tev - search and replace in text files by replacement lists
ru/man1/tev.1 tev - поиск и замена текста по спискам замен
PAGES
}
