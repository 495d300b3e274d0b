#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are committed; this script says how they were made and makes them again. It needs
python3-cryptography (the signature seeds) and a C compiler with libturbojpeg (the JPEG seeds); the
skeleton seeds are the animation tests' glTF fixtures.
"""
import base64
import hashlib
import json
import pathlib
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

root = pathlib.Path(__file__).resolve().parent
corpus = root / "corpus"


def put(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode() if isinstance(data, str) else data)


manifest = ("1.0.1\n"
            "hotupdatedll,0cc175b9c0f1b6a831c399e269772661,1024,1.0.1\n"
            "lobby/prefabs/main.bundle,92eb5ffee6ae2fec3ad71c777531578f,77,1.0.0\n"
            "game_slots/reel.bundle,4a8a08f09d37b73795649038408b5f33,5\n")

# CSV: quoting, doubled quotes, CRLF and CR line ends, a byte-order mark, an empty line.
put("csv", "plain", "a,b,c\n1,2,3\n")
put("csv", "quoted", '"a,b","say ""hi""",""\r\n"open,x\rlast,"quote"inside"\n\nafter\n')
put("csv", "bom", "\ufeffname,value\n,lead comma,\n")
put("csv", "long", ",".join(f"field{i}" for i in range(40)) + "\n" + manifest)

put("manifest", "rows", manifest)
put("manifest", "refused", "2.0\n../up,1,2\nok/path,d,3,v\n/abs,1,1\na//b,1,1\nback\\slash,1,1\n")
put("manifest", "bad_size", "2.0\nfile,md5,-1\n")
put("manifest", "short_row", '2.0\n"quoted,path",md5,18446744073709551615\nrow,md5\n')

put("json_record", "every", json.dumps({
    "flag": True, "small": -5, "wide": 1 << 40, "count": 18446744073709551615, "ratio": 0.1,
    "exact": 2.5e-300, "name": "n\u00e9", "leaf": {"id": 1, "text": None, "values": [1, 2.5]},
    "leaves": [{"id": 2}, {"values": None}], "grid": [[1, 2], [], [3]], "words": ["a", "b"]}))
put("json_record", "config", json.dumps({
    "channel": 10000, "version": "1.0.0", "updateUrls": ["http://127.0.0.1:8080/ClientUpdate"],
    "releaseKey": "FCI6mn6uVzYgmDzDMKFZf6ofqwHKaQ+cPgki4GsUltE=", "allowUnsignedUpdates": False,
    "lauangeId": 1, "lauangeConfig": [{"key": "loading", "contentList": ["Loading", "Carregando"]}]}))
put("json_record", "versions", json.dumps([{"channel": 10000, "version": "1.0.1"}, {"channel": 2, "version": "0.9"}]))
put("json_record", "app_version", '{"version":"2","forceUpdate":true,"url":"u","content":"c"}')

put("url_query", "page", "https://game.example/play/index.html?uid=42&lang=en&token=abc==&x#frag")
put("url_query", "repeat", "http://h/?a=1&a=2&&=empty&lang=pt?ignored=1")
put("url_query", "plain", "uid=7&name=J%C3%B6rg+B")


def bundle(entries, index):
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "b.zip"
        with zipfile.ZipFile(path, "w") as z:
            z.writestr("bundle.json", json.dumps(index), zipfile.ZIP_DEFLATED)
            for name, data, method in entries:
                z.writestr(name, data, method)
        return path.read_bytes()


def png(width, height, rgba):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


template = {
    "name": "uigamestart", "ui": True, "transform": {"anchorMin": [0, 0], "sizeDelta": [100, 50]},
    "components": [{"type": "FuzzPanel", "enabled": True, "fields": {
        "flag": True, "count": 3, "speed": 2.5, "precise": 0.1, "label": "hi", "size": [1, 2],
        "offset": [1, 2, 3], "turn": [0, 0, 0, 1], "tint": [1, 0.5, 0.25, 1], "words": ["a"],
        "weights": [0.5], "ids": [1, 2], "target": {"ref": "Logo"}, "peer": {"ref": "#FuzzPanel"},
        "place": {"ref": "Logo#Transform"}, "items": [{"ref": "Logo"}, None], "mode": 3}}],
    "children": [{"name": "Logo", "active": False, "children": [{"name": "Logo"}]},
                 {"name": "Bar", "components": [{"type": "FuzzPanel", "fields": {"peer": {"ref": "#FuzzPanel[0]"}}}]}]}
tiny_png = png(2, 2, bytes([255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 9]))

index = {"format": 1, "assets": [
    {"name": "HotUpdate.dll", "kind": "text", "entry": "assets/HotUpdate.dll"},
    {"name": "uigamestart", "kind": "template", "entry": "assets/uigamestart.json"},
    {"name": "startLogo", "kind": "texture", "entry": "assets/startLogo.png"},
    {"name": "hero", "kind": "skeleton", "entry": "assets/hero.gltf"}]}
tile = (root.parent / "tests/engine/anim/fixtures/tile.gltf").read_bytes()
put("bundle", "full", bundle([("assets/HotUpdate.dll", b"\x7fELF module", zipfile.ZIP_DEFLATED),
                              ("assets/uigamestart.json", json.dumps(template), zipfile.ZIP_DEFLATED),
                              ("assets/startLogo.png", tiny_png, zipfile.ZIP_STORED),
                              ("assets/hero.gltf", tile, zipfile.ZIP_DEFLATED)], index))
put("bundle", "text_only", bundle([("a/b.txt", b"hello", zipfile.ZIP_STORED)],
                                  {"format": 1, "assets": [{"name": "b", "kind": "text", "entry": "a/b.txt"}]}))

sep = b"\n--\n"
put("bundle_zip", "full", sep.join([json.dumps(index).encode(), b"assets/HotUpdate.dll\n\x7fELF module",
                                    b"assets/uigamestart.json\n" + json.dumps(template).encode(),
                                    b"assets/startLogo.png\n" + tiny_png, b"assets/hero.gltf\n" + tile]))
# Pictures stating 8192 x 8192 and 4096 x 4096 in their headers: the bundle's pixel budget.
def png_stating(width, height):
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I4sII", 13, b"IHDR", width, height) + bytes([8, 6, 0, 0, 0, 0, 0, 0, 0])


put("bundle_zip", "pictures", sep.join([json.dumps({"format": 1, "assets": [
    {"name": f"p{i}", "kind": "texture", "entry": f"p/{i}"} for i in range(4)]}).encode(),
    b"p/0\n" + png_stating(8192, 8192), b"p/1\n" + png_stating(8192, 8192),
    b"p/2\n\xff\xd8\xff\xc0\x00\x11\x08\x10\x00\x10\x00\x03", b"p/3\n" + png_stating(1, 1)]))
put("bundle_zip", "names", sep.join([json.dumps({"format": 1, "assets": [
    {"name": "x", "kind": "text", "entry": "d/x"}, {"name": "y", "kind": "font", "entry": "d/"}]}).encode(),
    b"d/\n", b"d/x\nbytes", b"../evil\n"]))

put("template", "panel", json.dumps(template))
put("template", "minimal", '{"name":"a","children":[{"name":"b","ui":true,"components":[{"type":"Image"}]}]}')


def metadata(name, abi, payload, version=1, flags=0):
    body = (b"OVMD" + struct.pack("<HH", version, flags) + bytes([len(abi)]) + abi + bytes([len(name)]) + name +
            struct.pack("<I", len(payload)) + payload)
    return body + struct.pack("<I", zlib.crc32(body))


abi = b"x86_64-linux-gnu"
put("metadata", "ok", b"\x00" + metadata(b"mscorlib.dll", abi, b"payload bytes"))
put("metadata", "superset_loaded", b"\x05" + metadata(b"System.dll", abi, b""))
put("metadata", "consistent_loaded", b"\x04" + metadata(b"System.Core.dll", abi, b"\x01\x02"))
put("metadata", "other_abi", b"\x02" + metadata(b"a.dll", b"aarch64-linux-android", b"p"))
put("metadata", "bad_name", b"\x02" + metadata(b"a/b.dll", abi, b"p"))

key = Ed25519PrivateKey.from_private_bytes(base64.b64decode("Dcxv3KYoiiEMfjSXUN7CzK+XHJ+Sp8WR0WmOpqPCu0g="))
public = "FCI6mn6uVzYgmDzDMKFZf6ofqwHKaQ+cPgki4GsUltE="
signature = base64.b64encode(key.sign(manifest.encode())).decode()
put("signature", "good", f"{public}\n--\n{signature}\n\n--\n{manifest}")
put("signature", "bad", f"{public}\n--\n{signature[:-4]}AAA=\n--\n{manifest}")
put("signature", "not_base64", f"not a key\n--\n***\n--\n{manifest}")

# Key lists and timestamps: list 1 signed by the pinned root (the signature seeds' key), a
# timestamp signed by the timestamp key it names; a list signed by a stranger; a list whose
# threshold its signatures do not meet.
def signed(private, body):
    return body + "\n" + base64.b64encode(private.sign(body.encode())).decode() + "\n"
timestamp_key = Ed25519PrivateKey.from_private_bytes(bytes(range(32)))
timestamp_public = base64.b64encode(timestamp_key.public_key().public_bytes_raw()).decode()
stranger = Ed25519PrivateKey.from_private_bytes(bytes(range(1, 33)))
stranger_public = base64.b64encode(stranger.public_key().public_bytes_raw()).decode()
def key_list(roots, threshold=1, number=1):
    return json.dumps({"format": 1, "number": number, "expires": 1900000000, "rootKeys": roots,
                       "rootThreshold": threshold, "releaseKeys": [public], "releaseThreshold": 1,
                       "timestampKey": timestamp_public}, separators=(",", ":"))
timestamp = json.dumps({"format": 1, "platform": "Android", "keyList": 1, "issued": 1766505347, "expires": 1766591747,
                        "versionList": [{"channel": 1, "version": "1.0.1"}], "versionListSha256": "0" * 64,
                        "statements": [{"version": "1.0.1", "sha256": "1" * 64}]}, separators=(",", ":"))
put("key_list", "good", signed(key, key_list([public])) + "--\n" + signed(timestamp_key, timestamp))
put("key_list", "stranger", signed(stranger, key_list([stranger_public])) + "--\n" + signed(stranger, timestamp))
put("key_list", "threshold", signed(key, key_list([public, stranger_public], 2)) + "--\n" + timestamp)

put("picture", "rgba.png", tiny_png)
put("picture", "wide.png", png(16, 1, bytes(range(64))))
# JPEGs from libjpeg-turbo's own encoder (libturbojpeg0-dev): gray, 4:2:0 colour, progressive.
jpeg_writer = r"""
#include <stdio.h>
#include <stdlib.h>
#include <turbojpeg.h>
int main(int argc, char** argv) {
  int w = atoi(argv[1]), h = atoi(argv[2]), sub = atoi(argv[3]), flags = atoi(argv[4]);
  unsigned char* px = malloc((size_t)w * h * 3);
  for (int i = 0; i < w * h * 3; ++i) px[i] = (unsigned char)(i * 37 + i / 5);
  unsigned char* out = NULL;
  unsigned long size = 0;
  tjhandle t = tjInitCompress();
  if (tjCompress2(t, px, w, 0, h, TJPF_RGB, &out, &size, sub, 60, flags)) return 1;
  fwrite(out, 1, size, stdout);
  return 0;
}
"""
with tempfile.TemporaryDirectory() as tmp:
    source = pathlib.Path(tmp) / "jpeg.c"
    source.write_text(jpeg_writer)
    program = pathlib.Path(tmp) / "jpeg"
    subprocess.run(["cc", "-o", str(program), str(source), "-lturbojpeg"], check=True)
    for name, args in (("gray.jpg", ["5", "3", "3", "0"]),        # TJSAMP_GRAY
                       ("color.jpg", ["9", "7", "2", "0"]),       # TJSAMP_420
                       ("progressive.jpg", ["17", "9", "1", "16384"])):  # TJSAMP_422, TJFLAG_PROGRESSIVE
        put("picture", name, subprocess.run([str(program), *args], check=True, capture_output=True).stdout)

for name in ("rig.glb", "rig.gltf", "tile.gltf"):
    put("skeleton", name, (root.parent / "tests/engine/anim/fixtures" / name).read_bytes())

# Deltas. The patch index a statement names, and a statement that names one.
md5a, md5b, md5c = "a" * 32, "b" * 32, "c" * 32
put("patch_index", "rows", json.dumps({"format": 1, "version": "1.0.2", "rows": [
    {"path": "hotupdatedll", "md5": md5a, "size": 577000, "compressed": 201000,
     "patches": [{"base": md5b, "size": 36000}, {"base": md5c, "size": 90000}]},
    {"path": "lobby/bg.png", "md5": md5b, "size": 500, "compressed": 0, "patches": []}]}, separators=(",", ":")) + "\n")
put("patch_index", "twice", json.dumps({"format": 1, "version": "1.0.2", "rows": [
    {"path": "a", "md5": md5a, "size": 9}, {"path": "a", "md5": md5b, "size": 9}]}))
put("patch_index", "from_itself", json.dumps({"format": 1, "rows": [
    {"path": "a", "md5": md5a, "size": 9, "patches": [{"base": md5a, "size": 1}]}]}))
index = json.dumps({"format": 1, "version": "1.0.2", "rows": []}, separators=(",", ":")) + "\n"
line = json.dumps({"format": 2, "platform": "Android", "channel": 1, "version": "1.0.2",
                   "manifestSha256": hashlib.sha256(manifest.encode()).hexdigest(),
                   "patchIndexSha256": hashlib.sha256(index.encode()).hexdigest(),
                   "released": 1798045831, "expires": 1800637831}, separators=(",", ":"))
put("statement", "format2_patch_index",
    f"{line}\n{base64.b64encode(key.sign(line.encode())).decode()}\n--\n{index}")

# Frames as `zstd --patch-from` and `zstd -19` make them (the zstd command), from an old text to
# a new one: settings byte, base, frame, the row's size.
old_text = "".join(f"row {i * 7919 % 1000}: reel symbol spin wheel\n" for i in range(300)).encode()
new_text = old_text.replace(b"row 17:", b"row 17 (1.0.2):", 1) + b"a line of 1.0.2\n"
with tempfile.TemporaryDirectory() as tmp:
    old_file, new_file = pathlib.Path(tmp) / "old", pathlib.Path(tmp) / "new"
    old_file.write_bytes(old_text)
    new_file.write_bytes(new_text)
    patch = subprocess.run(["zstd", "-q", "-19", f"--patch-from={old_file}", "-c", str(new_file)],
                           check=True, capture_output=True).stdout
    copy = subprocess.run(["zstd", "-q", "-19", "-c", str(new_file)], check=True, capture_output=True).stdout
fsep = b"\n--\n"
size = str(len(new_text)).encode()
put("delta_apply", "patch", b"\x2c" + old_text + fsep + patch + fsep + size)
put("delta_apply", "copy", b"\x2c" + fsep + copy + fsep + size)
put("delta_apply", "damaged", b"\x23" + old_text + fsep + patch[:20] + bytes([patch[20] ^ 0x10]) + patch[21:] + fsep + size)
put("delta_apply", "over_the_cap", b"\x00" + old_text + fsep + patch + fsep + size)
put("delta_apply", "other_size", b"\x2c" + old_text + fsep + patch + fsep + str(len(new_text) - 1).encode())
