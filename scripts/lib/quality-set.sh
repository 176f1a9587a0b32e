# shellcheck shell=bash
# The pictures of the mode-quality bench (scripts/bench-modes), built into a
# folder by fixed rules, the same every time and blind to how the kit does
# on any of them. Sourced, not run.
#
# From Debian's packages (each .deb fetched with apt-get download and
# unpacked into the folder, not installed):
#   python3-skimage   every PNG and JPEG of skimage/data at least 300 pixels
#                     both ways, of a stereo pair the left one: photographs
#                     in colour and grey, textures, text, line art, a logo;
#   desktop-base      every theme's grub/grub-4x3.png: smooth illustrations;
#   frozen-bubble-data every gfx/back_*.png: the game's cartoon screens;
#   pingus-data       the sprite strips of images/pingus/player0, in name
#                     order, stacked on a flat blue in two sheets (the first
#                     half, and the second half doubled with no smoothing);
#   tango-icon-theme  every fourth of its 32 x 32 icons in path order, the
#                     first 192 of those, laid out 16 x 12 on white.
# Made by the project: the bench program's ramps, gradients, sky, drawing
# and line art (bench_mode_quality --list-made), and two screens of text
# drawn by ImageMagick in DejaVu fonts (a terminal and a document).
#
# The halves (halves.tsv: a name and 0 for the tuning half or 1 for the
# check half a line): the pictures are grouped by their source (the name's
# first word; for the project's own its first two), each group ordered by
# the CRC (cksum) of the names and dealt out in turn, the first to the
# tuning half in every other group, so that every kind with two pictures or
# more lies in both halves.
#
# Every picture becomes NAME.png (the folder's file "complete" marks a
# finished set: remove the folder to build it afresh); photographs keep their size (the bench cuts
# and scales each to every mode's screen itself).

# The pictures of the quick subset: one or two of each kind.
# shellcheck disable=SC2034
QUICK_PICTURES="skimage-coffee skimage-camera skimage-logo made-ramp-grey made-ramp-colour desktop-base-joy
frozen-bubble-back_one_player pingus-sheet-1 made-text-document made-line-art"

QUALITY_TEXT="The quick brown fox jumps over the lazy dog. 0123456789
PACK.EXE    12,480  03-14-91  10:02a   Compresses files into one archive.
README.TXT   4,096  01-02-92   9:15a   Read this first: how to install.
C:\\GAMES\\> dir /w    [.]  [..]  ARCADE  PUZZLE  SPACE  TETRIS
Error 23: the disk in drive A: is not ready. Abort, Retry, Fail?"

# fetch_debs DIR PACKAGE...: each package's files unpacked into DIR/PACKAGE.
fetch_debs() {
    local into=$1 package download
    shift
    download=$(mktemp -d)
    for package in "$@"; do
        [ -d "$into/$package" ] && continue
        (cd "$download" && apt-get download "$package" >/dev/null 2>&1) ||
            { echo "ERROR: apt-get download $package failed" >&2; rm -rf "$download"; return 1; }
        mkdir -p "$into/$package"
        dpkg-deb -x "$download/${package}"_*.deb "$into/$package"
    done
    rm -rf "$download"
}

# build_quality_set DIR TOOL: the pictures into DIR (TOOL: bench_mode_quality).
build_quality_set() {
    local dir=$1 tool=$2 debs file name size theme
    debs="$dir/debs"
    [ -f "$dir/complete" ] && return 0
    mkdir -p "$dir"
    # shellcheck disable=SC2086
    fetch_debs "$debs" $BENCH_PICTURE_PACKAGES
    # skimage
    while IFS= read -r file; do
        name=$(basename "$file"); name=${name%.*}
        case "$name" in *_right) continue ;; esac
        size=$(identify -format '%w %h' "${file}[0]" 2>/dev/null) || continue
        # shellcheck disable=SC2086
        set -- $size
        if [ "${1:-0}" -lt 300 ] || [ "${2:-0}" -lt 300 ]; then continue; fi
        [ -f "$dir/skimage-$name.png" ] || convert "${file}[0]" -strip "PNG24:$dir/skimage-$name.png" 2>/dev/null
    done < <(find "$debs/python3-skimage" -path '*/skimage/data/*' \( -name '*.png' -o -name '*.jpg' \) | LC_ALL=C sort)
    # desktop-base
    for file in "$debs"/desktop-base/usr/share/desktop-base/*-theme/grub/grub-4x3.png; do
        theme=$(basename "$(dirname "$(dirname "$file")")"); theme=${theme%-theme}
        [ -f "$dir/desktop-base-$theme.png" ] || convert "$file" -strip "PNG24:$dir/desktop-base-$theme.png"
    done
    # frozen-bubble
    for file in "$debs"/frozen-bubble-data/usr/share/games/frozen-bubble/gfx/back_*.png; do
        name=$(basename "$file" .png)
        [ -f "$dir/frozen-bubble-$name.png" ] || convert "$file" -strip "PNG24:$dir/frozen-bubble-$name.png"
    done
    # pingus: two sheets of sprite strips
    local strips half
    mapfile -t strips < <(find "$debs/pingus-data" -path '*/images/pingus/player0/*.png' | LC_ALL=C sort)
    half=$(( (${#strips[@]} + 1) / 2 ))
    [ -f "$dir/pingus-sheet-1.png" ] ||
        convert -background '#3a5a9a' "${strips[@]:0:$half}" -append +repage -flatten -gravity center -extent 640x480 \
            -strip "PNG24:$dir/pingus-sheet-1.png"
    [ -f "$dir/pingus-sheet-2.png" ] ||
        convert -background '#3a5a9a' "${strips[@]:$half}" -append +repage -flatten -filter point -resize 200% \
            -gravity center -extent 640x480 -strip "PNG24:$dir/pingus-sheet-2.png"
    # tango icons
    if [ ! -f "$dir/tango-icons.png" ]; then
        local icons
        mapfile -t icons < <(find "$debs/tango-icon-theme" -path '*/32x32/*.png' | LC_ALL=C sort | awk 'NR % 4 == 1' | head -192)
        montage -background white "${icons[@]}" -tile 16x12 -geometry 32x32+4+4 "$dir/tango-sheet.png"
        convert "$dir/tango-sheet.png" -background white -flatten -gravity center -extent 640x480 -strip \
            "PNG24:$dir/tango-icons.png"
        rm -f "$dir/tango-sheet.png"
    fi
    # the bench's own pictures
    for name in $("$tool" --list-made); do
        "$tool" --make "$name" "$dir/$name.png"
    done
    # text screens
    [ -f "$dir/made-text-terminal.png" ] ||
        convert -size 640x480 xc:'#000000' -font DejaVu-Sans-Mono -pointsize 13 \
            -fill '#c0c0c0' -annotate +8+20 "$QUALITY_TEXT" \
            -fill '#55ff55' -annotate +8+140 "$QUALITY_TEXT" \
            -fill '#ffff55' -annotate +8+260 "$QUALITY_TEXT" \
            -fill '#5555ff' -draw 'rectangle 0,380 640,480' -fill '#ffffff' -annotate +8+400 "$QUALITY_TEXT" \
            -strip "PNG24:$dir/made-text-terminal.png"
    [ -f "$dir/made-text-document.png" ] ||
        convert -size 640x480 xc:'#ffffff' -fill '#d8d8e0' -draw 'rectangle 0,0 150,480' \
            -fill '#203080' -draw 'rectangle 0,0 640,28' \
            -font DejaVu-Sans-Bold -pointsize 16 -fill '#ffffff' -annotate +10+20 "Family photographs - Viewer" \
            -font DejaVu-Sans -pointsize 12 -fill '#000000' -annotate +160+50 "$QUALITY_TEXT" \
            -fill '#1030c0' -annotate +160+150 "$QUALITY_TEXT" \
            -fill '#a01010' -pointsize 10 -annotate +160+250 "$QUALITY_TEXT" \
            -fill '#404040' -pointsize 11 -annotate +8+60 "Pictures\nMusic\nDocuments\nSettings\nHelp" \
            -fill '#e8e8e8' -draw 'rectangle 160,330 630,470' -fill '#000000' -pointsize 9 \
            -annotate +166+345 "$QUALITY_TEXT" \
            -strip "PNG24:$dir/made-text-document.png"
    rm -rf "$debs"
    write_halves "$dir"
    touch "$dir/complete"
}

# write_halves DIR: DIR/halves.tsv for the pictures in DIR.
write_halves() {
    local dir=$1 file name group
    for file in "$dir"/*.png; do
        name=$(basename "$file" .png)
        case "$name" in
            made-*) group=$(echo "$name" | cut -d- -f1-2) ;;
            *) group=${name%%-*} ;;
        esac
        echo "$group $(printf '%s' "$name" | cksum | cut -d' ' -f1) $name"
    done | LC_ALL=C sort -k1,1 -k2,2n |
        awk '$1 != group { group = $1; groups++; k = 0 } { printf "%s\t%d\n", $3, (k + groups) % 2; k++ }' \
            > "$dir/halves.tsv"
}
