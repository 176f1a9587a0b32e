#!/usr/bin/env bash
# Makes the Debian packages with scripts/make-deb into a scratch folder and
# checks them with dpkg-deb: names, version, declared dependencies, every
# program under programs/ with its man page, the library's files, that the
# packaged programs run, and that they carry the distribution's hardening
# (readelf). lintian, when installed, must report no error and no
# hardening tag.
#   debian_package_test.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir=$1
version=$2
if ! command -v dpkg-deb >/dev/null; then
    echo "SKIP: dpkg-deb is not installed"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

lintian_option=--no-lintian
command -v lintian >/dev/null && lintian_option=
# shellcheck disable=SC2086
"$source_dir/scripts/make-deb" --build "$scratch/build" --output "$scratch/dist" $lintian_option >"$scratch/make.log" 2>&1 ||
    { cat "$scratch/make.log"; echo "FAIL: scripts/make-deb"; exit 1; }
[ -z "$lintian_option" ] && echo "ok: lintian reports no error"

programs_deb=$(ls "$scratch"/dist/pcximg_"$version"-1_*.deb)
library_deb=$(ls "$scratch"/dist/libpcximg-dev_"$version"-1_*.deb)

field() { dpkg-deb -f "$1" "$2"; }
contains() { # contains DEB PATH-PATTERN
    dpkg-deb -c "$1" | awk '{print $6}' | grep -qx "$2" || fail "$(basename "$1") has no $2"
}

[ "$(field "$programs_deb" Package)" = pcximg ] || fail "programs package name"
[ "$(field "$programs_deb" Version)" = "$version-1" ] || fail "programs package version"
for dependency in libc6 libpng16-16 libjpeg62-turbo libgif7 libwebp7; do
    field "$programs_deb" Depends | grep -q "$dependency" || fail "pcximg does not depend on $dependency"
done
# The programs carry the C++ runtime inside.
! field "$programs_deb" Depends | grep -q libstdc++ || fail "pcximg depends on libstdc++, which its programs carry"
[ "$(field "$library_deb" Package)" = libpcximg-dev ] || fail "library package name"
field "$library_deb" Depends | grep -q libpng-dev || fail "libpcximg-dev does not depend on libpng-dev"

# Every program of the tree, with its man page, named in the description
# (read whole first: grep -q would end the pipe early under pipefail).
description=$(field "$programs_deb" Description)
for folder in "$source_dir"/programs/*/; do
    program=$(basename "$folder")
    compgen -G "$folder*.cpp" >/dev/null || continue
    contains "$programs_deb" "./usr/bin/$program"
    contains "$programs_deb" "./usr/share/man/man1/$program.1.gz"
    grep -qw "$program" <<<"$description" || fail "the description of pcximg does not name $program"
done
for file in copyright changelog.Debian.gz README.md; do
    contains "$programs_deb" "./usr/share/doc/pcximg/$file"
done
contains "$library_deb" "./usr/include/pcximg/pcximg/screen/display.h"
contains "$library_deb" "./usr/lib/.*/libpcximg\.a"
contains "$library_deb" "./usr/lib/.*/cmake/pcximg/pcximg-config\.cmake"
contains "$library_deb" "./usr/lib/.*/pkgconfig/pcximg\.pc"
contains "$library_deb" "./usr/share/doc/libpcximg-dev/copyright"

# The packaged programs run.
dpkg-deb -x "$programs_deb" "$scratch/unpacked"
for program in "$scratch"/unpacked/usr/bin/*; do
    "$program" --help >/dev/null 2>&1 || fail "$(basename "$program") --help from the package"
done
grep -qx "License: CC0-1.0" "$scratch/unpacked/usr/share/doc/pcximg/copyright" ||
    fail "the copyright file names another licence than the CC0 dedication LICENSE holds"
# The distribution's hardening (dpkg-buildflags in scripts/make-deb): lintian's
# hardening-no-* tags, shown among its notes, and in each program what the
# flags leave: BIND_NOW, a read-only relocation segment, the stack protector
# and the fortified forms of the C library's calls.
if [ -z "$lintian_option" ]; then
    notes=$(lintian --display-info --display-experimental --tag-display-limit 0 "$programs_deb" 2>/dev/null || true)
    hardening_tags=$(grep "hardening-no-" <<<"$notes" || true)
    [ -z "$hardening_tags" ] || fail "lintian: $hardening_tags"
fi
for program in "$scratch"/unpacked/usr/bin/*; do
    name=$(basename "$program")
    dynamic=$(readelf -dW "$program")
    segments=$(readelf -lW "$program")
    symbols=$(readelf --dyn-syms -W "$program")
    grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' <<<"$dynamic" || fail "$name is not bound at load (BIND_NOW)"
    grep -q GNU_RELRO <<<"$segments" || fail "$name has no GNU_RELRO segment"
    grep -q __stack_chk_fail <<<"$symbols" || fail "$name has no stack protector"
    grep -Eq '__[a-z]+_chk\b' <<<"$symbols" || fail "$name calls no fortified function"
done
[ "$failures" = 0 ] && echo "ok: the programs are hardened"

zcat "$scratch/unpacked/usr/share/man/man1/hedrix.1.gz" | grep -q "pcximg $version" || fail "the man page names another version"

[ "$failures" = 0 ] || exit 1
echo "ok: $(basename "$programs_deb") and $(basename "$library_deb")"
