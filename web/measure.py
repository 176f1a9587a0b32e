#!/usr/bin/python3
"""Times the web page in headless Chromium against the native lumisk, for
docs/performance.md:

    web/measure.py build-web/pcximg.html build/bin [ROUNDS]

- ready: from the start of the page's load until the kit's module is
  compiled and answering (the page's own clock);
- a 4096 x 4096 PCX file (8 bits, 256 colours), chosen a second after the
  page is ready: from the moment it is chosen
  until its screen in mode 19 on the VGA is drawn, and until the picture at
  its own size is drawn too;
- lumisk on the same file with its PNG screen, the whole process.
Medians over ROUNDS (default 7) runs.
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
        ready, screen, everything = [], [], []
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
            timings = browser.execute_script("return window.pcximgTimings")
            screen.append(timings["screen"])
            everything.append(timings["all"])
        browser.quit()

        native = []
        environment = dict(os.environ, PCXIMG_SCREEN=f"png:{folder / 'screen.png'}", PCXIMG_ADAPTER="vga")
        for _ in range(rounds * 3):
            started = time.perf_counter()
            subprocess.run([str(bin_dir / "lumisk"), str(large), "19"], env=environment, check=True,
                           stdin=subprocess.DEVNULL, capture_output=True)
            native.append((time.perf_counter() - started) * 1000)

        print(f"page: {page.stat().st_size} bytes")
        print(f"ready: {statistics.median(ready):.0f} ms")
        print(f"4096 x 4096 screen drawn: {statistics.median(screen):.0f} ms "
              f"(all shown, with the picture at its own size: {statistics.median(everything):.0f} ms)")
        print(f"native lumisk, PNG screen: {statistics.median(native):.1f} ms")
        print(f"ratio: {statistics.median(screen) / statistics.median(native):.1f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
