# Shared set-up of scripts/demo, scripts/test, scripts/fuzz and the bench scripts:
# install the Debian packages they need (as root), and configure and build.
# Sourced, not run.

# What building the library and the programs needs (SDL2 only for the
# window view); the other scripts add their own.
BUILD_PACKAGES="build-essential cmake pkg-config libpng-dev libsdl2-dev libjpeg62-turbo-dev libgif-dev libwebp-dev"
# The tests and the benchmarks.
TEST_PACKAGES="libgtest-dev"
BENCH_PACKAGES="libbenchmark-dev"
# scripts/bench-modes: the fonts of its text screens (with the oracles' ImageMagick,
# pngquant and Pillow), and the packages whose pictures make its quality set
# (fetched with apt-get download and unpacked, not installed).
BENCH_TOOL_PACKAGES="fonts-dejavu-core"
BENCH_PICTURE_PACKAGES="python3-skimage desktop-base frozen-bubble-data pingus-data tango-icon-theme"
# scripts/bench-pcxconv: the smallest PNG a peer makes, for the size ratio
# (FFmpeg, a peer too, is among the oracles).
PNG_BENCH_PACKAGES="optipng"
# Man page checks and the Debian package: building it, and lintian.
PACKAGING_PACKAGES="mandoc dpkg-dev fakeroot lintian"
# Independent PCX codecs and display tools used as test oracles.
ORACLE_PACKAGES="netpbm imagemagick python3-pil ffmpeg xvfb xdotool pngquant"
# libFuzzer and the sanitizer runtimes; Pillow and ImageMagick make the
# seeds of the picture readers.
FUZZ_PACKAGES="clang libclang-rt-14-dev python3-pil imagemagick"
# A compiler for a processor without x86 instruction sets (64-bit ARM), to
# keep the library compiling with only its portable codec path.
CROSS_PACKAGES="g++-aarch64-linux-gnu"
# The web page (scripts/build-web): Emscripten, with the node modules its
# JavaScript tools load; its browser test drives Debian's Chromium.
WEB_PACKAGES="emscripten"
WEB_TEST_PACKAGES="chromium chromium-driver python3-selenium python3-pil"
# The naming check (.clang-tidy) and the layout (.clang-format).
LINT_PACKAGES="clang-tidy clang-format"

# Installs every missing package of the lists given. As root it runs
# apt-get; otherwise it prints the command to run and stops.
ensure_packages() {
    local missing="" package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages:$missing" >&2
        echo "Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
        exit 1
    fi
    echo "Installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
}

job_count() { nproc 2>/dev/null || echo 2; }

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$(job_count)"
}
