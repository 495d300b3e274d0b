"""Fills a package data folder with COUNT content files of 1-64 KiB of random bytes in 100
folders, listed in its FileInfos.txt in a shuffled order (as a build lists files: neither folder
nor name order), after the entries already there. Prints the count and the total size.

    python3 bench/boot/fill_package.py PACKAGE COUNT SEED
"""
import json
import os
import random
import sys

package, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
entries = json.load(open(os.path.join(package, "FileInfos.txt")))
total = 0
for i in range(count):
    folder = "content/d%03d" % (i % 100)
    name = "%s/f%05d.bin" % (folder, i)
    size = rng.randint(1024, 64 * 1024)
    os.makedirs(os.path.join(package, folder), exist_ok=True)
    with open(os.path.join(package, name), "wb") as f:
        f.write(rng.randbytes(size))
    entries.append({"path": folder, "pathName": name})
    total += size
head, tail = entries[:2], entries[2:]
rng.shuffle(tail)
with open(os.path.join(package, "FileInfos.txt"), "w") as f:
    json.dump(head + tail, f)
print("package content: %d files, %.1f MB" % (count, total / 1e6))
