#!/usr/bin/env bash
# cpack -G DEB: the Debian package's control fields and contents, the
# package unpacked (dpkg-deb -x) and its program run on the examples, and,
# as root, installed and removed with dpkg in a private root.  With
# CI=true as root (the CI machine), also dpkg -i into the real system, a
# run of /usr/bin/tev on the examples, and dpkg -r.  The package is built
# twice: with the dependencies dpkg-shlibdeps finds (where it is there) and
# with the stated ones.
#
#   TEV_VERSION=1.0.0 deb_test.sh BUILD_DIR SOURCE_DIR CPACK
source "$(dirname "$0")/common.sh"
build=$1
source_dir=$2
cpack=$3
version=${TEV_VERSION:?the project version}
expected=$source_dir/tests/packaging
command -v dpkg-deb >/dev/null || skip "dpkg-deb is missing"
arch=$(dpkg --print-architecture)

# check_package DEB: control fields, contents and the unpacked program.
check_package() {
  local deb=$1
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = tev ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
  [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
  [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
  [[ "$(field Maintainer)" == *@* ]] || fail "Maintainer: $(field Maintainer)"
  [[ "$(field Description)" == "search and replace in text files by replacement lists"$'\n'* ]] ||
    fail "Description: $(field Description)"

  # Every dependency is one this machine (which built the program)
  # satisfies, and the program's libraries are all among them.
  local depends dependency name relation version installed
  depends=$(field Depends)
  for name in libc6 libstdc++6 libtinfo6; do
    [[ ", $depends," == *", $name "* ]] || fail "Depends lacks $name: $depends"
  done
  IFS=, read -ra dependencies <<<"$depends"
  for dependency in "${dependencies[@]}"; do
    read -r name relation version <<<"$(sed 's/[()]/ /g' <<<"$dependency")"
    installed=$(dpkg-query -W -f='${Version}' "$name:$arch" 2>/dev/null ||
                dpkg-query -W -f='${Version}' "$name") || fail "$name is not installed"
    case $relation in
      '>=') dpkg --compare-versions "$installed" ge "$version" ||
              fail "$name $installed does not satisfy $dependency" ;;
      '') ;;
      *) fail "unexpected relation in $dependency" ;;
    esac
  done

  # The regular files are the install's, everything belongs to root.
  dpkg-deb -c "$deb" >"$scratch/contents"
  diff <(installed_files "$build" "$source_dir" | sed 's|^|./usr/|') \
       <(awk '$1 !~ /^d/ {print $6}' "$scratch/contents" | LC_ALL=C sort) >&2 ||
    fail "the package's files are not the install's"
  awk '$2 != "root/root" {bad = 1} END {exit bad}' "$scratch/contents" ||
    fail "the package holds files not owned by root"
  grep -q '^-rwxr-xr-x .* \./usr/bin/tev$' "$scratch/contents" || fail "usr/bin/tev is not 0755"

  rm -rf "$scratch/unpacked"
  dpkg-deb -x "$deb" "$scratch/unpacked"
  check_tree "$build" "$source_dir" "$scratch/unpacked/usr"
  run_examples "$scratch/unpacked/usr/bin/tev" "$expected" "$scratch/unpacked/usr/share/doc/tev/examples"
}

# build_package NAME [cpack -D ...]: the package, built into a directory
# of its own.
build_package() {
  local out=$scratch/$1
  shift
  "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out" "$@" >"$out.log" 2>&1 ||
    { cat "$out.log" >&2; fail "cpack failed"; }
  ls "$out/tev_${version}_$arch.deb"
}

found=$(build_package found)
check_package "$found"
stated=$(build_package stated -D TEV_DEB_STATED_DEPENDS=ON)
! grep -q "Generating dependency list" "$scratch/stated.log" ||
  fail "the package with the stated dependencies ran dpkg-shlibdeps"
check_package "$stated"

[ "$(id -u)" -eq 0 ] || { echo "passed (not root: no dpkg -i)"; exit 0; }

# dpkg wants ldconfig and start-stop-daemon on its PATH.
export PATH=/usr/sbin:/sbin:$PATH

# dpkg -i and -r in a private root with a database of its own (which
# knows none of the dependencies).
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends -i "$found" >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log" >&2; fail "dpkg -i into a private root failed"; }
[ "$(dpkg --root="$root" -s tev | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  fail "tev is not installed in the private root"
check_tree "$build" "$source_dir" "$root/usr"
dpkg --root="$root" -r tev >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -r in the private root failed"
[ -z "$(find "$root/usr" -type f 2>/dev/null)" ] || fail "dpkg -r left files in the private root"

# The real system: only on the CI machine, only for a build without the
# sanitizers (whose libraries the package would need), and only when no tev
# is there.
if [ "${CI:-}" = true ] && ! grep -q '^TEV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" &&
   ! dpkg-query -W tev >/dev/null 2>&1 && [ ! -e /usr/bin/tev ]; then
  dpkg -i "$found" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }
  status=0
  (run_examples /usr/bin/tev "$expected" /usr/share/doc/tev/examples) || status=$?
  dpkg -r tev >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -r failed"
  [ "$status" -eq 0 ] || fail "the program installed by dpkg -i failed on the examples"
  [ ! -e /usr/bin/tev ] || fail "dpkg -r left /usr/bin/tev"
  echo "passed (dpkg -i and -r on this system)"
  exit 0
fi
echo "passed"
