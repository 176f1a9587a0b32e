#!/usr/bin/env bash
# Installs the kit from a build tree into a fresh prefix, checks that its
# headers stand alone, then builds and runs a small C++ program and a small C
# program against the installation twice: through CMake's
# find_package(pcximg) and through pkg-config.
#   install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
build=$1
consumer=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
export PCXIMG_SCREEN=none

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in hedrix lumisk vortan; do
    [ -x "$prefix/bin/$program" ] || { echo "FAIL: $prefix/bin/$program is not installed"; exit 1; }
    [ -f "$prefix/share/man/man1/$program.1.gz" ] || { echo "FAIL: no man page for $program"; exit 1; }
done
[ -f "$prefix/share/doc/pcximg/README.md" ] || { echo "FAIL: no README in share/doc/pcximg"; exit 1; }
if command -v mandoc >/dev/null; then
    for page in "$prefix"/share/man/man1/*.1.gz; do
        lint=$(zcat "$page" | mandoc -T lint -W warning 2>&1) || true
        [ -z "$lint" ] || { echo "FAIL: mandoc -T lint $(basename "$page"):"; echo "$lint"; exit 1; }
    done
    echo "ok: the man pages are clean under mandoc -T lint"
else
    echo "note: mandoc is not installed; the man pages were not linted"
fi
"$prefix/bin/hedrix" --help >/dev/null

# One licence told everywhere: the programs call themselves public domain,
# and LICENSE and the pkg-config files name the CC0 dedication.
grep -q "^CC0 1.0 Universal$" "$prefix/share/doc/pcximg/LICENSE" || { echo "FAIL: LICENSE is not CC0 1.0"; exit 1; }
pc_files=0
for pc_file in "$prefix"/lib*/pkgconfig/*.pc "$prefix"/lib/*/pkgconfig/*.pc; do
    [ -f "$pc_file" ] || continue
    grep -qx "License: CC0-1.0" "$pc_file" || { echo "FAIL: $(basename "$pc_file") names no CC0-1.0 licence"; exit 1; }
    pc_files=$((pc_files + 1))
done
[ "$pc_files" = 2 ] || { echo "FAIL: $pc_files pkg-config files found, not 2"; exit 1; }
for program in hedrix lumisk vortan; do
    "$prefix/bin/$program" --help | grep -q "public domain" || { echo "FAIL: $program --help says no public domain"; exit 1; }
done

# Only the public headers are installed, and each stands on the installed
# ones alone; pcximg.h is C as well as C++.
include_root="$prefix/include/pcximg"
for internal in pcximg/format/simd pcximg/convert/palette_choice.h pc/video/ega_vga.h pc/bios/bios.h; do
    [ ! -e "$include_root/$internal" ] || { echo "FAIL: the internal $internal is installed"; exit 1; }
done
headers=0
while IFS= read -r header; do
    name=${header#"$include_root"/}
    echo "#include \"$name\"" | ${CXX:-c++} -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
        -I"$include_root" -x c++ - || { echo "FAIL: $name does not compile on the installed headers alone"; exit 1; }
    headers=$((headers + 1))
done < <(find "$include_root" -name '*.h' | sort)
echo '#include "pcximg/pcximg.h"' | ${CC:-cc} -std=c99 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
    -I"$include_root" -x c - || { echo "FAIL: pcximg.h is not C"; exit 1; }
echo "ok: the $headers installed headers compile on the installation alone"

run_consumer() { # run_consumer BINARY HOW [NAME]
    local name=${3:-consumer}
    mkdir -p "$scratch/run-$2"
    "$1" "$scratch/run-$2" | grep -qx "$name: ok" || { echo "FAIL: the $name built with $2 did not run"; exit 1; }
    echo "ok: the $name built with $2 runs"
}

cmake -S "$consumer" -B "$scratch/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/with-cmake" >/dev/null
run_consumer "$scratch/with-cmake/consumer" find_package
run_consumer "$scratch/with-cmake/c_consumer" find_package "c consumer"

pc_dir=$(dirname "$(find "$prefix" -name pcximg.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs pcximg-dos-entry)
# shellcheck disable=SC2086
${CXX:-c++} -std=c++20 -o "$scratch/with-pkg-config" "$consumer/consumer.cpp" $flags
run_consumer "$scratch/with-pkg-config" pkg-config
# The C program compiled as C, linked by the C++ driver for its runtime.
c_flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags pcximg)
c_libs=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --libs pcximg)
# shellcheck disable=SC2086
${CC:-cc} -std=c99 -Wall -Wextra -Wpedantic -Werror -c -o "$scratch/c_consumer.o" "$consumer/c_consumer.c" $c_flags
# shellcheck disable=SC2086
${CXX:-c++} -o "$scratch/c-with-pkg-config" "$scratch/c_consumer.o" $c_libs
run_consumer "$scratch/c-with-pkg-config" pkg-config "c consumer"
