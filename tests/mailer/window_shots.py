#!/usr/bin/env python3
"""Takes one screenshot of each Win32 window under Wine on an X server of its
own (Xvfb), saves them as PNG files and checks them for what only the screen
shows: the blue captions, the black texts of the call.

    window_shots.py OUTDIR EXE WINE...

EXE is WindowShotsWin.exe; WINE... the command that runs a Windows program
(env WINEPREFIX=... wine). The shots are OUTDIR/SndMailWin.png and
OUTDIR/MP3FormWin.png, beside the Linux build's shots of the Qt windows
(tests/mailer/SndMail-setting-up.png, tests/mp3/MP3Form-alone-offscreen.png)
to look at side by side. Exits 77 (skipped) without ImageMagick's import.
"""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SCREEN = "1024x560"


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def read_ppm(path):
    data = pathlib.Path(path).read_bytes()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit P6 file")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def crop(image, box):
    width, _, pixels = image
    left, top, right, bottom = box
    rows = [pixels[(y * width + left) * 3:(y * width + right) * 3] for y in range(top, bottom)]
    return right - left, bottom - top, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    raw = b"".join(b"\0" + row for row in rows)
    pathlib.Path(path).write_bytes(
        b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def count(image, box, test):
    _, _, rows = crop(image, box)
    return sum(1 for row in rows for i in range(0, len(row), 3) if test(row[i], row[i + 1], row[i + 2]))


def blue(r, g, b):
    return b >= 200 and r <= 60 and g <= 60


def dark(r, g, b):
    return r <= 60 and g <= 60 and b <= 60


def shoot(out, exe, wine):
    if shutil.which("import") is None:
        print("ImageMagick's import is not installed: no screenshots", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory() as work:
        ready, done = pathlib.Path(work, "ready"), pathlib.Path(work, "done")
        # A desktop of Wine's own draws the windows' frames, which no window
        # manager would here.
        program = subprocess.Popen(wine + ["explorer", f"/desktop=vlmailshots,{SCREEN}", windows_path(exe),
                                           windows_path(ready), windows_path(done)])
        try:
            deadline = time.monotonic() + 90
            while not ready.exists():
                if program.poll() is not None or time.monotonic() > deadline:
                    print(f"{exe} showed no windows (status {program.poll()})", file=sys.stderr)
                    return 1
                time.sleep(0.1)
            screen = pathlib.Path(work, "screen.ppm")
            subprocess.run(["import", "-window", "root", "-depth", "8", f"ppm:{screen}"], check=True)
            done.touch()
            program.wait(timeout=60)
        finally:
            if program.poll() is None:
                program.kill()
        image = read_ppm(screen)
        boxes = {}
        for line in ready.read_text().splitlines():
            name, *numbers = line.split()
            boxes[name] = tuple(int(n) for n in numbers)

    failures = []
    for window in ("SndMail", "MP3Form"):
        left, top, right, bottom = boxes[window]
        box = (max(left, 0), max(top, 0), min(right, image[0]), min(bottom, image[1]))
        write_png(out / f"{window}Win.png", box[2] - box[0], box[3] - box[1], crop(image, box)[2])
        print(f"{out / (window + 'Win.png')}")
    checks = [
        ("SndMail.Label1", blue, "the caption \"Mail Server:\" is blue"),
        ("SndMail.MailServer", dark, "the server shows in black"),
        ("SndMail.StatusLabel", dark, "\"Setting up\" shows in black"),
        ("MP3Form.Label1", blue, "\"Bitrate:\" is blue"),
        ("MP3Form.EncodeButton", blue, "\"Start\" is blue"),
    ]
    for name, test, what in checks:
        if count(image, boxes[name], test) < 5:
            failures.append(what)
    for name, what in (("SndMail.MailServer", "no blue in the server's text"),
                       ("MP3Form.OKButton", "\"Close\", outside the blue panel, is not blue")):
        if count(image, boxes[name], blue) > 0:
            failures.append(what)
    for failure in failures:
        print(f"the screenshot fails: {failure}", file=sys.stderr)
    return 1 if failures else 0


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 64
    out, exe, wine = pathlib.Path(argv[1]), argv[2], argv[3:]
    out.mkdir(parents=True, exist_ok=True)
    if os.environ.get("VL_SHOTS_DISPLAY") != "own":
        # An X server of its own, deep enough for the colours, whatever the
        # tests around run on.
        if shutil.which("xvfb-run") is None:
            print("xvfb-run is not installed", file=sys.stderr)
            return 77
        return subprocess.run(["xvfb-run", "-a", "-s", f"-screen 0 {SCREEN}x24", "env", "VL_SHOTS_DISPLAY=own",
                               sys.executable, "-B", __file__] + argv[1:]).returncode
    return shoot(out, exe, wine)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
