#!/usr/bin/env bash
# cmake --install --prefix /usr into a DESTDIR, then the installed program
# run from there as an ordinary user (nobody when the test runs as root).
#
# TEV_VERSION is the project's version, TEV_CMAKE the cmake to install with.
#
#   install_test.sh BUILD_DIR SOURCE_DIR files
#     exactly the program, the manual pages and the examples are installed;
#     file-to-file runs of the installed examples give the expected
#     results; the installed pages render (where man is there).
#   install_test.sh BUILD_DIR SOURCE_DIR settings
#     needs per-user settings: a setting saved by the installed program goes
#     to $XDG_CONFIG_HOME/tev/settings (the 351-byte block), holds for the
#     next run, and the program file stays as it was installed.
#   install_test.sh BUILD_DIR SOURCE_DIR command-line
#     needs -, in-place editing, --version and -h: the installed program in
#     a pipeline, editing a file in place, telling its version and help.
source "$(dirname "$0")/common.sh"
build=$1
source_dir=$2
case=$3
expected=$source_dir/tests/packaging

dest=$scratch/dest
DESTDIR=$dest "${TEV_CMAKE:-cmake}" --install "$build" --prefix /usr >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
prefix=$dest/usr
tev=$prefix/bin/tev
examples=$prefix/share/doc/tev/examples
# A program file the user may not write (as an installed one is): settings
# must never be saved into it.
chmod a-w "$tev"

case $case in
files)
  check_tree "$build" "$source_dir" "$prefix"
  run_examples "$tev" "$expected" "$examples"
  render_pages "$prefix"
  ;;

settings)
  lists=$scratch/lists
  work=$scratch/work
  mkdir "$lists" "$work"
  cp "$examples/typography.tev" "$lists"/
  cp "$examples/story.txt" "$work"/
  give_to_user "$lists" "$work"
  settings=$home/.config/tev/settings

  # The list is only in the list directory, which the option sets (and
  # saves) before the list is named.
  output=$(run_as_user "$work" "$tev" "/P=$lists/" story.txt first.out typography 2>&1) ||
    fail "the run that saves the list directory ended with exit status $?: $output"
  [ -z "$output" ] || fail "the run that saves the list directory wrote: $output"
  expect_same "the result of the run that saves" "$expected/story.expected" "$work/first.out"
  [ -f "$settings" ] || fail "no per-user settings file $settings"
  [ "$(stat -c %s "$settings")" -eq 351 ] || fail "the settings file is not 351 bytes"
  [ "$(head -c 5 "$settings")" = "Init:" ] || fail "the settings file does not begin with Init:"
  directory="$lists/"
  [ "$(od -An -tu1 -j14 -N1 "$settings" | tr -d ' ')" -eq ${#directory} ] &&
    [ "$(dd if="$settings" bs=1 skip=15 count=${#directory} 2>/dev/null)" = "$directory" ] ||
    fail "the settings file does not hold the list directory $directory"
  expect_same "the installed program after the save" "$build/tev" "$tev"

  # The next run finds the list through the saved directory.
  run_as_user "$work" "$tev" story.txt second.out typography >/dev/null 2>&1 ||
    fail "the run with the saved list directory ended with exit status $?"
  expect_same "the result of the run with the saved directory" "$expected/story.expected" \
    "$work/second.out"
  ;;

command-line)
  work=$scratch/work
  mkdir "$work"
  cp "$examples/story.txt" "$examples/typography.tev" "$work"/
  give_to_user "$work"

  [ "$(run_as_user "$work" "$tev" --version)" = "tev ${TEV_VERSION:?}" ] || fail "--version"
  for option in -h --help; do
    help=$(locale=C.UTF-8 run_as_user "$work" "$tev" "$option") || fail "$option: exit status $?"
    [ "$(head -n 1 <<<"$help")" = "tev - поиск и замена текста по спискам замен" ] ||
      fail "$option does not begin with the help's first line"
  done

  # producer | tev - - list | consumer
  cat "$work/story.txt" | run_as_user "$work" "$tev" - - typography.tev | cat >"$scratch/piped.out" ||
    fail "the pipeline failed"
  expect_same "the pipeline's result" "$expected/story.expected" "$scratch/piped.out"

  # In place: the result replaces the input, nothing else is left.
  cp "$work/story.txt" "$work/edited.txt"
  give_to_user "$work/edited.txt"
  before=$(ls -A "$work")
  run_as_user "$work" "$tev" edited.txt edited.txt typography.tev >/dev/null 2>&1 ||
    fail "the in-place run ended with exit status $?"
  expect_same "the file edited in place" "$expected/story.expected" "$work/edited.txt"
  [ "$(ls -A "$work")" = "$before" ] || fail "the in-place run left files behind"
  ;;

*)
  fail "unknown case $case"
  ;;
esac
echo "passed: $case"
