#!/usr/bin/python3
"""make_format_files.py FOLDER

Writes small pictures of every format and variant pcxconv reads into
FOLDER, made by Pillow and ImageMagick or, for the variants no tool writes,
by the small writers below. Beside each file NAME goes NAME.rgba, the
pixels an independent reader sees in it (Pillow, or the pixels the writer
below put in): "WIDTH HEIGHT\\n" and the RGBA bytes. Prints one line a
file: its name and how far a channel may differ (JPEG CMYK: Pillow rounds
its ink product the other way).
"""
import os
import struct
import subprocess
import sys

from PIL import Image

WIDTH, HEIGHT = 23, 17
folder = sys.argv[1]
made = []


def path(name):
    return os.path.join(folder, name)


def base_rgb():
    picture = Image.new("RGB", (WIDTH, HEIGHT))
    picture.putdata([((x * 11 + y * 3) % 256, (y * 15) % 256, (x * y * 7 + 40) % 256)
                     for y in range(HEIGHT) for x in range(WIDTH)])
    return picture


def base_rgba():
    picture = base_rgb().convert("RGBA")
    picture.putalpha(Image.frombytes("L", (WIDTH, HEIGHT),
                                     bytes((x * 10 + y) % 256 for y in range(HEIGHT) for x in range(WIDTH))))
    return picture


def few_colours(count):
    return base_rgb().quantize(colors=count, dither=Image.Dither.NONE)


def write_rgba(name, picture):
    picture = picture.convert("RGBA")
    with open(path(name) + ".rgba", "wb") as out:
        out.write(b"%d %d\n" % picture.size + picture.tobytes())


def done(name, tolerance=0, expected=None):
    """Records the file; its pixels as Pillow reads them unless given."""
    if expected is None:
        expected = Image.open(path(name))
        expected.load()
    write_rgba(name, expected)
    made.append((name, tolerance))


def pillow(name, picture, **options):
    picture.save(path(name), **options)
    done(name)


def magick(name, source, *arguments, kind=""):
    """ImageMagick's file; `kind` names its variant ("BMP3:")."""
    source_path = path("source-" + name + ".png")
    source.save(source_path)
    subprocess.run(["convert", source_path, *arguments, kind + path(name)], check=True)
    os.remove(source_path)
    done(name)


def bmp_file(name, header_size, bits, rows, compression=0, masks=(), palette=b"", top_down=False,
             width=WIDTH, height=HEIGHT):
    """A BMP of the given header size around already packed rows."""
    extra = b"".join(struct.pack("<I", m) for m in masks) if header_size == 40 else b""
    offset = 14 + header_size + len(extra) + len(palette)
    data = b"".join(rows)
    if header_size == 12:
        header = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        header = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, bits,
                             compression, len(data), 2835, 2835, len(palette) // 4, 0)
        if header_size > 40:
            fields = (list(masks) + [0, 0, 0, 0])[:4]
            header += struct.pack("<4I", *fields)[:header_size - 40]
            header += bytes(header_size - len(header))
    with open(path(name), "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + extra + palette + data)


def padded(row):
    return row + bytes(-len(row) % 4)


def bmp_rows(picture, pack, top_down=False):
    pixels = list(picture.getdata())
    rows = [padded(b"".join(pack(p) for p in pixels[y * WIDTH:(y + 1) * WIDTH])) for y in range(HEIGHT)]
    return rows if top_down else rows[::-1]


def rle4_rows(values):
    """RLE4 codes: runs of two alternating values, absolute runs, a delta."""
    codes = b""
    for y in reversed(range(HEIGHT)):
        row = values[y * WIDTH:(y + 1) * WIDTH]
        codes += bytes([5, (row[0] << 4) | row[1]])
        literal = row[5:]
        packed = bytes((literal[i] << 4) | (literal[i + 1] if i + 1 < len(literal) else 0)
                       for i in range(0, len(literal), 2))
        codes += bytes([0, len(literal)]) + packed + bytes(len(packed) % 2)
        codes += b"\x00\x00"
    return codes + b"\x00\x01"


def tga_file(name, image_type, bits, pixels, descriptor=0, colour_map=b"", map_bits=0, map_length=0):
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if colour_map else 0, image_type, 0, map_length, map_bits, 0, 0,
                         WIDTH, HEIGHT, bits, descriptor)
    with open(path(name), "wb") as out:
        out.write(header + colour_map + pixels)


def tga_runs(stored, size):
    """RLE packets over the whole pixel stream, crossing rows: runs where
    pixels repeat, else raw packets of up to 128 pixels."""
    pixels = [stored[i:i + size] for i in range(0, len(stored), size)]
    out = b""
    at = 0
    while at < len(pixels):
        run = 1
        while at + run < len(pixels) and run < 128 and pixels[at + run] == pixels[at]:
            run += 1
        if run > 1:
            out += bytes([0x80 | (run - 1)]) + pixels[at]
            at += run
            continue
        raw = 1
        while at + raw < len(pixels) and raw < 128 and pixels[at + raw] != pixels[at + raw - 1]:
            raw += 1
        out += bytes([raw - 1]) + b"".join(pixels[at:at + raw])
        at += raw
    return out


def five_bits(value):
    return value * 255 // 31


def main():
    rgb, rgba = base_rgb(), base_rgba()
    # JPEG
    pillow("jpeg-baseline.jpg", rgb, quality=90)
    pillow("jpeg-progressive.jpg", rgb, quality=90, progressive=True)
    pillow("jpeg-grey.jpg", rgb.convert("L"))
    magick("jpeg-restarts.jpg", rgb, "-define", "jpeg:restart-interval=1")
    rgb.convert("CMYK").save(path("jpeg-cmyk.jpg"))
    done("jpeg-cmyk.jpg", tolerance=1)
    # GIF
    pillow("gif-plain.gif", few_colours(200), interlace=False)
    pillow("gif-interlaced.gif", few_colours(200), interlace=True)
    pillow("gif-transparent.gif", few_colours(30), transparency=3)
    magick("gif-magick.gif", rgb)
    # WebP
    pillow("webp-lossy.webp", rgb, quality=80)
    pillow("webp-lossless.webp", rgb, lossless=True)
    pillow("webp-alpha.webp", rgba, lossless=True)
    pillow("webp-lossy-alpha.webp", rgba, quality=80)
    # BMP written by the tools
    pillow("bmp-24.bmp", rgb)
    pillow("bmp-8.bmp", few_colours(200))
    pillow("bmp-1.bmp", rgb.convert("1"))
    magick("bmp-4.bmp", few_colours(12).convert("RGB"), "-type", "Palette", "-colors", "12", kind="BMP3:")
    magick("bmp-rle8.bmp", few_colours(100).convert("RGB"), "-type", "Palette", "-compress", "RLE", kind="BMP3:")
    magick("bmp-565.bmp", rgb, "-define", "bmp:subtype=RGB565")
    magick("bmp-v5-alpha.bmp", rgba)
    magick("bmp-core.bmp", few_colours(200).convert("RGB"), "-type", "Palette", kind="BMP2:")
    # BMP the tools do not write: the pixels as the writer here stores them.
    bgrx = lambda p: bytes((p[2], p[1], p[0], 0))
    bmp_file("bmp-top-down.bmp", 40, 24, bmp_rows(rgb, lambda p: bytes((p[2], p[1], p[0])), True),
             top_down=True)
    done("bmp-top-down.bmp", expected=rgb)
    for size in (40, 52, 56, 108, 124):
        name = "bmp-fields-%d.bmp" % size
        bmp_file(name, size, 32, bmp_rows(rgb, lambda p: bytes((p[0], p[1], p[2], 0))), compression=3,
                 masks=(0xFF, 0xFF00, 0xFF0000))
        done(name, expected=rgb)
    bmp_file("bmp-fields-alpha.bmp", 56, 32, bmp_rows(rgba, lambda p: bytes((p[2], p[1], p[0], p[3]))),
             compression=3, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    done("bmp-fields-alpha.bmp", expected=rgba)
    bmp_file("bmp-32-rgb.bmp", 40, 32, bmp_rows(rgb, bgrx))
    done("bmp-32-rgb.bmp", expected=rgb)
    grey16 = rgb.convert("RGB").point(lambda v: v & 0xF8)
    bmp_file("bmp-555.bmp", 40, 16, bmp_rows(grey16, lambda p: struct.pack(
        "<H", (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3)))
    done("bmp-555.bmp")
    sixteen = few_colours(16)
    values = list(sixteen.getdata())
    palette = sixteen.getpalette()[:48]
    bgr0 = b"".join(bytes((palette[3 * i + 2], palette[3 * i + 1], palette[3 * i], 0)) for i in range(16))
    bmp_file("bmp-rle4.bmp", 40, 4, [rle4_rows(values)], compression=2, palette=bgr0)
    done("bmp-rle4.bmp")
    # TGA written by Pillow
    pillow("tga-24.tga", rgb)
    pillow("tga-24-rle.tga", rgb, compression="tga_rle")
    pillow("tga-32-rle.tga", rgba, compression="tga_rle")
    pillow("tga-grey.tga", rgb.convert("L"))
    pillow("tga-grey-alpha.tga", rgba.convert("LA"))
    pillow("tga-mapped.tga", few_colours(200))
    pillow("tga-mapped-rle.tga", few_colours(20), compression="tga_rle")
    pillow("tga-top.tga", rgb, orientation=1)
    magick("tga-magick-rle.tga", rgb, "-compress", "RLE")
    # TGA the tools do not write.
    stored = b"".join(bytes((p[2], p[1], p[0])) for p in rgb.getdata())
    tga_file("tga-rle-rows.tga", 10, 24, tga_runs(stored, 3), descriptor=0x20)
    done("tga-rle-rows.tga", expected=rgb)
    mirrored = rgb.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    tga_file("tga-right.tga", 2, 24, b"".join(bytes((p[2], p[1], p[0])) for p in mirrored.getdata()),
             descriptor=0x30)
    done("tga-right.tga", expected=rgb)  # Pillow ignores the right-to-left origin
    for bits in (15, 16):
        name = "tga-%d.tga" % bits
        tga_file(name, 2, bits, b"".join(struct.pack("<H", (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3)
                                         for p in rgb.getdata()), descriptor=0x20)
        # Pillow does not read 15-bit files.
        done(name, expected=rgb.point(lambda v: five_bits(v >> 3)) if bits == 15 else None)
    tga_file("tga-map-16.tga", 1, 8, bytes(v for v in values), descriptor=0x20, map_bits=16, map_length=16,
             colour_map=b"".join(struct.pack("<H", (palette[3 * i] >> 3) << 10 | (palette[3 * i + 1] >> 3) << 5 |
                                             palette[3 * i + 2] >> 3) for i in range(16)))
    done("tga-map-16.tga")
    # PNG
    pillow("png-rgb.png", rgb)
    pillow("png-alpha.png", rgba)
    pillow("png-palette.png", few_colours(20))
    pillow("png-grey.png", rgb.convert("L"))
    for name, tolerance in made:
        print(name, tolerance)


main()
