#!/usr/bin/python3
"""The web page in a real browser: headless Chromium loads build-web/pcximg.html
from a file, files go in through its file input, and what it shows is read
back from its text and canvases and held against the programs' own output:
hedrix's report, lumisk's PNG screens, pcxconv's pictures and PCX files.

    page_test.py PAGE.html BIN_DIR
"""
import base64
import io
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import Select

PAGE = None
BIN = None
ADAPTERS = {"vga": 0, "ega": 1, "cga": 2, "hercules": 3}
SETTLE_SECONDS = 60
# Files, modes and adapters whose screens are held against lumisk's: every
# layout, a file in a mode it was not made for, and one cut to a smaller screen.
SCREEN_CASES = [
    ("vga256-gradient.pcx", 19, "vga"),
    ("vga256-gradient.pcx", 13, "ega"),
    ("cga4-bars.pcx", 4, "cga"),
    ("cga4-bars.pcx", 5, "vga"),
    ("mono-testcard.pcx", 6, "cga"),
    ("ega16-testcard-320.pcx", 13, "ega"),
    ("ega16-testcard-200.pcx", 14, "vga"),
    ("mono4-testcard.pcx", 15, "ega"),
    ("ega16-testcard-350.pcx", 16, "ega"),
    ("mono-testcard-480.pcx", 17, "vga"),
    ("ega16-testcard.pcx", 18, "vga"),
    ("ega16-testcard.pcx", 16, "vga"),
]
# The display given the file a few bytes at a time: lines split between
# pieces, the trailer's palette read before the lines have come.
SMALL_PIECES = "#read-piece=97"

# Canvas pixels as RGB bytes: the page's canvases are opaque.
CANVAS_RGB = """
const canvas = document.getElementById(arguments[0]);
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const rgb = new Uint8Array(canvas.width * canvas.height * 3);
for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
  rgb[j] = data[i]; rgb[j + 1] = data[i + 1]; rgb[j + 2] = data[i + 2];
}
let text = '';
for (let at = 0; at < rgb.length; at += 32768) {
  text += String.fromCharCode.apply(null, rgb.subarray(at, at + 32768));
}
return [canvas.width, canvas.height, btoa(text)];
"""
SETTLED = "const done = arguments[arguments.length - 1]; window.pcximgSettled().then(() => done(true));"


def run(command, cwd=None, env=None):
    return subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def png_rgb(path):
    with Image.open(path) as picture:
        return picture.width, picture.height, picture.convert("RGB").tobytes()


def lumisk_screen(bin_dir, path, mode, adapter, into):
    """lumisk's PNG screen: (width, height, rgb), or None and its message."""
    shot = pathlib.Path(into) / f"lumisk-{pathlib.Path(path).stem}-{mode}-{adapter}.png"
    env = dict(os.environ, PCXIMG_SCREEN=f"png:{shot}", PCXIMG_ADAPTER=adapter)
    result = run([str(bin_dir / "lumisk"), str(path), str(mode)], env=env)
    if not shot.exists():
        return None, result.stderr.decode()
    return png_rgb(shot), result.stderr.decode()


class Fixtures:
    """The files the tests open, made once."""

    def __init__(self, folder, bin_dir):
        self.folder = pathlib.Path(folder)
        samples = self.folder / "samples"
        samples.mkdir()
        subprocess.run([str(bin_dir / "make_samples"), str(samples)], check=True, capture_output=True)
        self.samples = samples
        self.gradient = samples / "vga256-gradient.pcx"
        # A PNG and a BMP of a sample, for the browser's decoder and the kit's BMP reader.
        self.png = self.folder / "gradient.png"
        run([str(bin_dir / "pcxconv"), str(samples / "ega16-testcard.pcx"), str(self.png)])
        self.bmp = self.folder / "gradient.bmp"
        # The formats the browser decodes: each must give pcxconv's own pixels.
        self.browser_decoded = [self.folder / name for name in ["card.jpg", "card.webp", "card-lossless.webp",
                                                                 "card.gif"]]
        with Image.open(self.png) as picture:
            rgb = picture.convert("RGB")
            rgb.save(self.bmp)
            rgb.save(self.browser_decoded[0], quality=90)
            rgb.save(self.browser_decoded[1], quality=80)
            rgb.save(self.browser_decoded[2], lossless=True)
            rgb.quantize(256).save(self.browser_decoded[3])
        data = self.gradient.read_bytes()
        self.cut_pcx = self.folder / "cut-short.pcx"
        self.cut_pcx.write_bytes(data[: len(data) // 3])
        self.short_header = self.folder / "short-header.pcx"
        self.short_header.write_bytes(data[:60])
        self.bad_header = self.folder / "bad-header.pcx"
        self.bad_header.write_bytes(bytes([0x0A, 99, 7, 3]) + data[4:])
        # A header that claims 32000 x 32000 pixels, with nothing behind it.
        self.huge = self.folder / "claims-huge.pcx"
        header = bytearray(data[:128])
        header[8:12] = (31999).to_bytes(2, "little") * 2
        header[66:68] = (32000).to_bytes(2, "little")
        self.huge.write_bytes(bytes(header) + bytes(64))
        # A name as a person's files have them, not only ASCII.
        self.unusual_name = self.folder / "Bild für Oma (1).pcx"
        self.unusual_name.write_bytes(data)
        self.cut_png = self.folder / "cut-short.png"
        self.cut_png.write_bytes(self.png.read_bytes()[:200])
        self.dcx = self.folder / "two-pages.dcx"
        run([str(bin_dir / "pcxconv"), str(samples / "cga4-bars.pcx"), str(self.gradient), str(self.dcx)])
        self.large = self.folder / "large-4096.pcx"
        large_png = self.folder / "large-4096.png"
        Image.radial_gradient("L").resize((4096, 4096)).convert("P", palette=Image.ADAPTIVE).save(large_png)
        run([str(bin_dir / "pcxconv"), str(large_png), str(self.large)])
        # Cut well below the lines its mode-19 screen shows: the screen is
        # whole, the file is not.
        self.cut_large = self.folder / "large-cut.pcx"
        self.cut_large.write_bytes(self.large.read_bytes()[: self.large.stat().st_size // 2])
        # One line that never ends: 4 MB of runs of no bytes.
        self.endless_line = self.folder / "endless-line.pcx"
        header = bytearray(data[:128])
        header[10:12] = bytes(2)
        self.endless_line.write_bytes(bytes(header) + b"\xc0\x00" * (2 << 20))
        self.downloads = self.folder / "downloads"
        self.downloads.mkdir()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pcximg-page-")
        cls.files = Fixtures(cls.folder, BIN)
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"]:
            options.add_argument(argument)
        options.add_experimental_option("prefs", {
            "download.default_directory": str(cls.files.downloads),
            "download.prompt_for_download": False,
        })
        cls.browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        cls.browser.set_script_timeout(SETTLE_SECONDS)
        cls.browser.get(PAGE.as_uri())
        cls.wait_for("return window.pcximgReadyAt !== undefined")
        cls.ready_ms = cls.browser.execute_script("return window.pcximgReadyAt")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def wait_for(cls, script, seconds=SETTLE_SECONDS):
        end = time.monotonic() + seconds
        while not cls.browser.execute_script(script):
            if time.monotonic() > end:
                raise AssertionError(f"the page never made true: {script}")
            time.sleep(0.02)

    def settle(self):
        self.browser.execute_async_script(SETTLED)

    def open(self, path):
        # The same file twice in a row would not count as a change.
        self.browser.execute_script("document.getElementById('file').value = '';")
        self.browser.find_element("id", "file").send_keys(str(path))
        self.settle()

    def text(self, element_id):
        return self.browser.execute_script(f"return document.getElementById('{element_id}').textContent")

    def visible_text(self, element_id):
        return self.browser.execute_script(
            f"const e = document.getElementById('{element_id}'); return e.hidden ? '' : e.textContent")

    def canvas(self, element_id):
        width, height, rgb = self.browser.execute_script(CANVAS_RGB, element_id)
        return width, height, base64.b64decode(rgb)

    def choose(self, element_id, value):
        Select(self.browser.find_element("id", element_id)).select_by_value(str(value))
        self.settle()

    def download(self, element_id, name):
        """Clicks a download button or link; the file it saved as `name`."""
        saved = self.files.downloads / name
        if saved.exists():
            saved.unlink()
        self.browser.find_element("id", element_id).click()
        end = time.monotonic() + 20
        while not saved.exists() and time.monotonic() < end:
            time.sleep(0.05)
        time.sleep(0.1)
        return saved

    def assert_same_pixels(self, shown, expected, what):
        self.assertEqual(shown[:2], expected[:2], f"{what}: size")
        if shown[2] != expected[2]:
            differing = sum(1 for a, b in zip(shown[2], expected[2]) if a != b)
            self.fail(f"{what}: {differing} bytes differ")

    def test_starts_within_a_second_and_weighs_under_2_mb(self):
        self.assertLess(self.ready_ms, 1000)
        self.assertLess(PAGE.stat().st_size, 2 * 1024 * 1024)

    def test_header_report_is_hedrixs(self):
        names = ["vga256-gradient.pcx", "cga4-bars.pcx", "mono4-testcard.pcx", "ega16-testcard.pcx"]
        cases = [self.files.samples / name for name in names] + [
            self.files.short_header, self.files.bad_header, self.files.png, self.files.unusual_name]
        for path in cases:
            with self.subTest(file=path.name):
                self.open(path)
                native = run([str(BIN / "hedrix"), path.name], cwd=path.parent)
                self.assertEqual(self.text("report"), native.stdout.decode())
                self.assertEqual(self.visible_text("report-errors"), native.stderr.decode())

    def reload(self, hash_part=""):
        self.browser.get("about:blank")
        self.browser.get(PAGE.as_uri() + hash_part)
        self.wait_for("return window.pcximgReadyAt !== undefined")

    def assert_screen_is_lumisks(self, path, error_words=""):
        """The screen shown is lumisk's for the file in the mode and on the
        adapter the page shows; the error under it says `error_words`."""
        mode = int(Select(self.browser.find_element("id", "screen-mode")).first_selected_option.get_attribute("value"))
        number = int(Select(self.browser.find_element("id", "screen-adapter")).first_selected_option.get_attribute(
            "value"))
        adapter = next(name for name, value in ADAPTERS.items() if value == number)
        expected, _ = lumisk_screen(BIN, path, mode, adapter, self.folder)
        if error_words:
            self.assertIn(error_words, self.visible_text("screen-error"))
        else:
            self.assertEqual(self.visible_text("screen-error"), "")
        self.assert_same_pixels(self.canvas("screen"), expected, f"{path.name} mode {mode} on {adapter}")

    def check_screens(self):
        opened = None
        for name, mode, adapter in SCREEN_CASES:
            with self.subTest(file=name, mode=mode, adapter=adapter):
                path = self.files.samples / name
                if opened != name:
                    # First in the mode its header suggests, on the VGA, which has every mode.
                    self.choose("screen-adapter", 0)
                    self.open(path)
                    opened = name
                    self.assert_screen_is_lumisks(path)
                self.choose("screen-adapter", ADAPTERS[adapter])
                self.choose("screen-mode", mode)
                self.assert_screen_is_lumisks(path)

    def test_screens_are_lumisks(self):
        self.check_screens()

    def test_screens_from_a_file_in_pieces_are_lumisks(self):
        self.reload(SMALL_PIECES)
        try:
            self.check_screens()
            for path, error_words in [(self.files.large, ""), (self.files.cut_pcx, "could not show all"),
                                      (self.files.cut_large, "could not show all"),
                                      (self.files.endless_line, "could not show all")]:
                with self.subTest(file=path.name):
                    self.open(path)
                    self.assert_screen_is_lumisks(path, error_words)
        finally:
            self.reload()
        self.choose("screen-adapter", 0)

    def test_a_file_cut_below_its_screen_shows_the_screen_and_the_error(self):
        self.choose("screen-adapter", 0)
        self.open(self.files.cut_large)
        self.assert_screen_is_lumisks(self.files.cut_large, "lumisk could not show all of this file")

    def test_a_mode_the_adapter_lacks_is_said(self):
        for name, mode, adapter in [("cga4-bars.pcx", 4, "hercules"), ("vga256-gradient.pcx", 19, "ega")]:
            with self.subTest(mode=mode, adapter=adapter):
                path = self.files.samples / name
                self.open(path)
                self.choose("screen-adapter", ADAPTERS[adapter])
                self.choose("screen-mode", mode)
                screen, message = lumisk_screen(BIN, path, mode, adapter, self.folder)
                self.assertIsNone(screen)
                self.assertIn(message.strip(), self.visible_text("screen-error"))
        self.choose("screen-adapter", 0)

    def test_picture_is_pcxconvs(self):
        kit_read = [self.files.gradient, self.files.samples / "cga4-bars.pcx", self.files.bmp]
        for path in kit_read + [self.files.png] + self.files.browser_decoded:
            with self.subTest(file=path.name):
                self.open(path)
                native = pathlib.Path(self.folder) / f"picture-{path.stem}-{path.suffix[1:]}.png"
                run([str(BIN / "pcxconv"), str(path), "--to", "png", str(native)])
                self.assert_same_pixels(self.canvas("picture"), png_rgb(native), path.name)

    def test_png_downloads_hold_the_screen_and_the_picture(self):
        path = self.files.samples / "ega16-testcard-350.pcx"
        self.open(path)
        self.choose("screen-adapter", ADAPTERS["ega"])
        self.choose("screen-mode", 16)
        screen, _ = lumisk_screen(BIN, path, 16, "ega", self.folder)
        self.assert_same_pixels(png_rgb(self.download("screen-png", "ega16-testcard-350-mode16-ega.png")), screen,
                                "the screen's PNG")
        native = pathlib.Path(self.folder) / "picture-download.png"
        run([str(BIN / "pcxconv"), str(path), str(native)])
        self.assert_same_pixels(png_rgb(self.download("picture-png", "ega16-testcard-350.png")), png_rgb(native),
                                "the picture's PNG")
        self.choose("screen-adapter", 0)

    def test_files_chosen_together_are_chosen_one_by_one(self):
        paths = [self.files.samples / name for name in ["cga4-bars.pcx", "mono-testcard.pcx", "vga256-gradient.pcx"]]
        self.browser.execute_script("document.getElementById('file').value = '';")
        self.browser.find_element("id", "file").send_keys("\n".join(str(path) for path in paths))
        self.settle()
        self.assertEqual(len(Select(self.browser.find_element("id", "chosen")).options), 3)
        for number, path in enumerate(paths):
            with self.subTest(file=path.name):
                self.choose("chosen", number)
                native = run([str(BIN / "hedrix"), path.name], cwd=path.parent)
                self.assertEqual(self.text("report"), native.stdout.decode())

    def test_files_chosen_in_quick_succession_end_on_the_last(self):
        # Each choice lets go of the file before it while that is still read.
        paths = [self.files.samples / name for name in ["ega16-testcard.pcx", "cga4-bars.pcx", "mono-testcard.pcx"]]
        paths.append(self.files.large)
        self.choose("screen-adapter", 0)
        self.browser.execute_script("document.getElementById('file').value = '';")
        self.browser.find_element("id", "file").send_keys("\n".join(str(path) for path in paths))
        self.browser.execute_script("""
            const chooser = document.getElementById('chosen');
            for (const number of [1, 2, 3, 0, 2, 1, 3]) {
              chooser.value = String(number);
              chooser.dispatchEvent(new Event('change'));
            }""")
        self.settle()
        last = paths[3]
        self.assertEqual(self.visible_text("error"), "")
        native = run([str(BIN / "hedrix"), last.name], cwd=last.parent)
        self.assertEqual(self.text("report"), native.stdout.decode())
        self.assert_screen_is_lumisks(last)

    def test_dcx_pages_are_chosen(self):
        self.open(self.files.dcx)
        self.assertEqual(len(Select(self.browser.find_element("id", "page")).options), 2)
        native = pathlib.Path(self.folder) / "dcx-page.png"
        run([str(BIN / "pcxconv"), str(self.files.dcx), str(native)])
        for page in (1, 2):
            with self.subTest(page=page):
                self.choose("page", page - 1)
                expected = png_rgb(pathlib.Path(self.folder) / f"dcx-page-{page}.png")
                self.assert_same_pixels(self.canvas("picture"), expected, f"page {page}")

    def test_made_pcx_is_pcxconvs(self):
        palette = self.files.gradient
        cases = [
            (self.files.png, "13", "ega", "diffusion", "", None),
            (self.files.png, "19", "vga", "ordered", "--fit", None),
            (self.files.samples / "ega16-testcard.pcx", "4", "cga", "none", "--fit=cover", None),
            (self.files.bmp, "16", "vga", "diffusion", "", None),
            (self.files.browser_decoded[0], "18", "vga", "diffusion", "--fit", None),
            (self.files.bmp, "19", "vga", "diffusion", "--fit", palette),
        ]
        for number, (path, mode, adapter, dither, fit, palette_file) in enumerate(cases):
            with self.subTest(file=path.name, mode=mode, adapter=adapter, dither=dither, fit=fit):
                self.open(path)
                self.choose("make-mode", mode)
                self.choose("make-adapter", adapter)
                self.choose("make-dither", dither)
                self.choose("make-fit", fit)
                self.browser.execute_script("document.getElementById('make-palette').value = '';")
                if palette_file:
                    self.browser.find_element("id", "make-palette").send_keys(str(palette_file))
                self.browser.find_element("id", "make-button").click()
                self.settle()
                self.assertEqual(self.visible_text("make-messages"), "")
                words = ["--mode", mode, "--adapter", adapter, "--dither", dither] + ([fit] if fit else [])
                words += ["--palette", str(palette_file)] if palette_file else []
                native = pathlib.Path(self.folder) / f"made-{number}.pcx"
                result = run([str(BIN / "pcxconv")] + words + [str(path), str(native)])
                self.assertEqual(result.returncode, 0, result.stderr)
                name = self.browser.execute_script("return document.getElementById('made-pcx').download")
                self.assertEqual(self.download("made-pcx", name).read_bytes(), native.read_bytes())
                screen, _ = lumisk_screen(BIN, native, mode, adapter, self.folder)
                self.assert_same_pixels(self.canvas("made-screen"), screen, "the made file's screen")

    def test_damaged_files_show_their_errors(self):
        cases = [
            (self.files.cut_pcx, "picture-error", "cut short or unreadable before the last scan line"),
            (self.files.cut_pcx, "screen-error", "lumisk could not show all of this file"),
            (self.files.cut_png, "error", "the browser could not decode it"),
            (self.files.huge, "picture-error", "32000 x 32000"),
        ]
        for path, box, words in cases:
            with self.subTest(file=path.name, box=box):
                self.open(path)
                self.assertIn(words, self.visible_text(box))

    def test_work_past_the_time_limit_is_stopped(self):
        self.reload("#time-limit=0.001")
        try:
            self.open(self.files.gradient)
            self.assertIn("did not finish within 0.001 seconds and was stopped", self.visible_text("error"))
        finally:
            self.reload()
        self.open(self.files.gradient)
        self.assertEqual(self.visible_text("error"), "")
        self.assertIn("PCX filename: vga256-gradient.pcx", self.text("report"))

    def test_a_4096_square_file_shows(self):
        started = time.monotonic()
        self.open(self.files.large)
        page_seconds = time.monotonic() - started
        self.assertEqual(self.text("picture-size"), "4096 x 4096 pixels")
        self.choose("screen-adapter", 0)
        self.choose("screen-mode", 19)
        expected, _ = lumisk_screen(BIN, self.files.large, 19, "vga", self.folder)
        self.assert_same_pixels(self.canvas("screen"), expected, "4096 x 4096 in mode 19")
        started = time.monotonic()
        lumisk_screen(BIN, self.files.large, 19, "vga", self.folder)
        native_seconds = time.monotonic() - started
        print(f"\npage ready after {self.ready_ms:.0f} ms; 4096 x 4096 file shown in {page_seconds:.2f} s "
              f"(native lumisk with its PNG screen: {native_seconds:.2f} s); "
              f"page {PAGE.stat().st_size} bytes", file=sys.stderr)


def main():
    global PAGE, BIN
    PAGE = pathlib.Path(sys.argv[1]).resolve()
    BIN = pathlib.Path(sys.argv[2]).resolve()
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    result = program.result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
