#!/bin/sh
# Writes the seed corpus: a key made by minisign, its secret half thrown away, and a release
# signed with it, in the fuzz target's input form (two 16-bit little-endian lengths, the key
# text, the signature text, the release), as the texts are and as base64 of them.
#   make_corpus.sh CORPUS_DIR
set -eu
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
minisign -G -W -p "$work/key.pub" -s "$work/key.secret" >/dev/null
printf 'release 1.0.1\n' >"$work/release"
minisign -S -W -s "$work/key.secret" -m "$work/release" -x "$work/prehashed.minisig" -t "velmora 1.0.1" >/dev/null
minisign -S -W -l -s "$work/key.secret" -m "$work/release" -x "$work/legacy.minisig" >/dev/null
seed() {  # NAME KEY_FILE SIGNATURE_FILE
    python3 - "$out/$1" "$2" "$3" "$work/release" <<'PY'
import struct, sys
out, key, signature, release = sys.argv[1:]
key, signature = open(key, "rb").read(), open(signature, "rb").read()
with open(out, "wb") as f:
    f.write(struct.pack("<HH", len(key), len(signature)) + key + signature + open(release, "rb").read())
PY
}
for kind in prehashed legacy; do
    seed "$kind" "$work/key.pub" "$work/$kind.minisig"
    base64 -w0 "$work/key.pub" >"$work/key.pub.b64"
    base64 -w0 "$work/$kind.minisig" >"$work/$kind.b64"
    seed "$kind-base64" "$work/key.pub.b64" "$work/$kind.b64"
done
