#!/usr/bin/env python3
"""The update road's texts in the built velmora.exe: the check's and the verification's, linked
in from the same update/ code as the Debian program's.

check_update_texts.py VELMORA_EXE
"""
import sys
from pathlib import Path

TEXTS = [
    "Could not fetch a valid release JSON from the remote",
    "Updater does not have any endpoints set.",
    "None of the fallback platforms `",
    "Download request failed with status: ",
    "Invalid encoding in minisign data",
    "The signature verification failed",
    "Unexpected signature algorithm",
    "The signature was created with a different key than the one provided",
    "This signature algorithm is not supported by this implementation",
    "invalid updater binary format",
    "the certificate was not issued by a trusted authority",
]


def main():
    program = Path(sys.argv[1]).read_bytes()
    missing = [text for text in TEXTS if text.encode() not in program]
    for text in missing:
        print(f"missing from {sys.argv[1]}: {text!r}")
    print(f"{len(TEXTS) - len(missing)} passed, {len(missing)} failed")
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()
