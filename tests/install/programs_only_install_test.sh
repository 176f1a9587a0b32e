#!/usr/bin/env bash
# Builds only what scripts/demo builds (the programs, no tests), in a fresh
# tree, then installs it: every program comes with its man page, so
# `cmake --install` after the demo finds everything it installs.
#   programs_only_install_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The targets the demo's build line names, so the two cannot drift apart.
targets=$(sed -n 's/^cmake --build build .*--target //p' "$source_dir/scripts/demo")
[ -n "$targets" ] || { echo "FAIL: no build line with --target in scripts/demo"; exit 1; }
cmake -S "$source_dir" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DPCXIMG_BUILD_TESTS=OFF \
    -DPCXIMG_BUILD_BENCH=OFF -DPCXIMG_BUILD_FUZZ=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$scratch/build" -j 4 --target $targets >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log"; echo "FAIL: the demo's build"; exit 1; }
cmake --install "$scratch/build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; echo "FAIL: cmake --install after the demo's build"; exit 1; }
for folder in "$source_dir"/programs/*/; do
    program=$(basename "$folder")
    compgen -G "$folder*.cpp" >/dev/null || continue
    [ -x "$scratch/prefix/bin/$program" ] || { echo "FAIL: $program is not installed"; exit 1; }
    [ -f "$scratch/prefix/share/man/man1/$program.1.gz" ] || { echo "FAIL: no man page for $program"; exit 1; }
done
echo "ok: the demo's build installs whole"
