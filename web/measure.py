#!/usr/bin/python3
"""Times the web page in headless Chromium against the native lumisk, for
docs/performance.md:

    web/measure.py build-web/pcximg.html build/bin [ROUNDS]

- ready: from the start of the page's load until the kit's module is
  compiled and answering (the page's own clock);
- a 4096 x 4096 PCX file (8 bits, 256 colours, 2 MB) chosen through the
  file input a second after the page is ready, timed from the browser's
  change event (the file chosen) until
  - screen: its screen in mode 19 on the VGA is in the canvas,
  - painted: the browser has painted the frame that shows it,
  - checked: all of the file has been read and lumisk's verdict on it
    (whether it could show all of it) is on the page,
  - all: the header report and the picture at its own size are drawn too;
- lumisk on the same file with its PNG screen: the whole process, from
  its start (fork and exec) until it has exited, the file read and the
  PNG written.
Medians over ROUNDS (default 7) page loads and over 3 x ROUNDS lumisk runs.
"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SETTLED = "const done = arguments[arguments.length - 1]; window.pcximgSettled().then(() => done(true));"
PARTS = ["screen", "screenPainted", "screenChecked", "all"]


def main():
    page = pathlib.Path(sys.argv[1]).resolve()
    bin_dir = pathlib.Path(sys.argv[2]).resolve()
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    folder = pathlib.Path(tempfile.mkdtemp(prefix="pcximg-measure-"))
    try:
        picture = folder / "large-4096.png"
        Image.radial_gradient("L").resize((4096, 4096)).convert("P", palette=Image.ADAPTIVE).save(picture)
        large = folder / "large-4096.pcx"
        subprocess.run([str(bin_dir / "pcxconv"), str(picture), str(large)], check=True, capture_output=True)

        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"]:
            options.add_argument(argument)
        browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        browser.set_script_timeout(60)
        ready = []
        times = {part: [] for part in PARTS}
        for _ in range(rounds):
            browser.get("about:blank")
            browser.get(page.as_uri())
            while browser.execute_script("return window.pcximgReadyAt") is None:
                time.sleep(0.01)
            ready.append(browser.execute_script("return window.pcximgReadyAt"))
            # A person takes longer than this to choose a file.
            time.sleep(1)
            browser.find_element("id", "file").send_keys(str(large))
            browser.execute_async_script(SETTLED)
            end = time.monotonic() + 2
            while time.monotonic() < end:
                timings = browser.execute_script("return window.pcximgTimings")
                if all(part in timings for part in PARTS):
                    break
                time.sleep(0.01)
            for part in PARTS:
                times[part].append(timings.get(part, float("nan")))
        browser.quit()

        native = []
        environment = dict(os.environ, PCXIMG_SCREEN=f"png:{folder / 'screen.png'}", PCXIMG_ADAPTER="vga")
        for _ in range(rounds * 3):
            started = time.perf_counter()
            subprocess.run([str(bin_dir / "lumisk"), str(large), "19"], env=environment, check=True,
                           stdin=subprocess.DEVNULL, capture_output=True)
            native.append((time.perf_counter() - started) * 1000)

        def median(values):
            return statistics.median(values)

        lumisk = median(native)
        print(f"page: {page.stat().st_size} bytes")
        print(f"ready: {median(ready):.0f} ms")
        for part, words in [("screen", "screen in the canvas"), ("screenPainted", "its frame painted"),
                            ("screenChecked", "all read, lumisk's verdict shown"),
                            ("all", "all shown, with the picture at its own size")]:
            print(f"4096 x 4096, {words}: {median(times[part]):.1f} ms "
                  f"(x{median(times[part]) / lumisk:.1f}; runs {' '.join(f'{t:.0f}' for t in times[part])})")
        print(f"native lumisk, PNG screen: {lumisk:.1f} ms (runs {min(native):.1f} to {max(native):.1f})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
