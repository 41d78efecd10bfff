#!/usr/bin/env bash
# The component as another project sees it: install this build to a fresh
# prefix, then configure, build and run examples/phrase_player against it,
# and run the rsd installed with it.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
cmake -S "$source/examples/phrase_player" -B "$work/example" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/example" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
# No sound server here: device 0 stays silent, and the phrase still plays.
out=$(JACK_NO_START_SERVER=1 QT_QPA_PLATFORM=offscreen timeout 30 "$work/example/phrase_player")
expected=$(printf 'note %d: pitch %d\n' 0 49 1 53 2 56 3 60 4 61 5 56 6 53 7 49)
[[ "$out" == "$expected" ]] || { echo "FAIL: the example printed:"; echo "$out"; exit 1; }
echo "example built against the installed package and played its 8 notes"
# The command-line program comes with the package.
version=$("$work/prefix/bin/rsd" --version) || { echo "FAIL: no rsd in the package"; exit 1; }
[[ "$version" == "rsd "* ]] || { echo "FAIL: rsd --version printed: $version"; exit 1; }
echo "$version installed with it"
