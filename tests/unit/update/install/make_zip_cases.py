#!/usr/bin/env python3
"""Writes the zip archives the hand-over tests read: make_zip_cases.py OUT_DIR [EXE_TO_PACK]"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

RECORDER_SCRIPT = b"""#!/bin/sh
# Stand-in installer: records the arguments it was started with, NUL-separated.
printf '%s\\0' "$0" "$@" > "$VELMORA_RECORD_FILE.part" && mv "$VELMORA_RECORD_FILE.part" "$VELMORA_RECORD_FILE"
"""


def write(name, entries, method=zipfile.ZIP_STORED):
    with zipfile.ZipFile(os.path.join(out, name), "w", method) as archive:
        for entry, data in entries:
            archive.writestr(zipfile.ZipInfo(entry), data, compress_type=method)


write("both.zip", [("setup.msi", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1msi"), ("setup.exe", b"MZexe"),
                   ("docs/", b""), ("docs/readme.txt", b"read me")])
write("capitals.zip", [("SETUP.EXE", b"MZ"), ("notes.txt", b"x")])
write("nested.zip", [("bin/", b""), ("bin/setup.exe", b"MZ")])
write("deflated.zip", [("setup.exe", b"MZ" + b"\0" * 4096)], zipfile.ZIP_DEFLATED)
write("parent.zip", [("setup.exe", b"MZ"), ("../evil.exe", b"MZ")])
write("absolute.zip", [("setup.exe", b"MZ"), ("/tmp/velmora-evil.exe", b"MZ")])
write("drive.zip", [("setup.exe", b"MZ"), ("C:evil.exe", b"MZ")])
write("backslash.zip", [("setup.exe", b"MZ"), ("..\\evil.exe", b"MZ")])
write("recorder.zip", [("tools/", b""), ("tools/readme.txt", b"x"), ("setup.exe", RECORDER_SCRIPT)])

# A stored entry whose data no longer matches its CRC-32.
write("crc.zip", [("setup.exe", b"MZ" + b"A" * 64)])
path = os.path.join(out, "crc.zip")
data = bytearray(open(path, "rb").read())
data[data.index(b"MZAAAA") + 10] ^= 0x01
open(path, "wb").write(bytes(data))

# Cut in the middle: the central directory is gone.
full = open(os.path.join(out, "both.zip"), "rb").read()
open(os.path.join(out, "truncated.zip"), "wb").write(full[: len(full) // 2])

# Traditional PKWARE encryption needs the zip tool; the entry is stored, so only the
# encryption can refuse it.
work = tempfile.mkdtemp()
try:
    open(os.path.join(work, "setup.exe"), "wb").write(b"MZ" + b"\0" * 64)
    target = os.path.join(out, "encrypted.zip")
    if os.path.exists(target):
        os.remove(target)
    subprocess.run(["zip", "-q", "-0", "-P", "secret", target, "setup.exe"], cwd=work, check=True)
finally:
    shutil.rmtree(work)

if len(sys.argv) > 2:
    with zipfile.ZipFile(os.path.join(out, "packed-exe.zip"), "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("readme.txt", b"x")
        archive.write(sys.argv[2], "Velmora Setup.exe")
