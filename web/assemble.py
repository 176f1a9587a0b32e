#!/usr/bin/env python3
"""Makes the one self-contained page: the HTML with its style sheet, help
text, script and worker written into it, the worker being the kit's module
loader followed by the worker's own script, and the WebAssembly module
(MODULE.wasm beside MODULE.js) as base64 text.

    assemble.py MODULE.js PAGE_FOLDER OUTPUT.html
"""
import base64
import pathlib
import sys


def main():
    module, page, output = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    worker = pathlib.Path(module).read_text() + "\n" + (page / "worker.js").read_text()
    binary = base64.b64encode(pathlib.Path(module).with_suffix(".wasm").read_bytes()).decode("ascii")
    parts = {
        "/* module binary */": binary,
        "/* page.css */": (page / "page.css").read_text(),
        "<!-- help.html -->": (page / "help.html").read_text(),
        "/* worker */": worker,
        "/* page.js */": (page / "page.js").read_text(),
    }
    html = (page / "pcximg.html").read_text()
    for marker, text in parts.items():
        # A script's text ends at the first "</script": none may hold one.
        if "</script" in text.lower() and marker != "<!-- help.html -->":
            sys.exit(f"assemble.py: {marker} holds </script")
        if html.count(marker) != 1:
            sys.exit(f"assemble.py: {marker} is not in the page once")
        html = html.replace(marker, text)
    temporary = output.with_suffix(".html.part")
    temporary.write_text(html)
    temporary.replace(output)


if __name__ == "__main__":
    main()
