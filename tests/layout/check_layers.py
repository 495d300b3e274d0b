#!/usr/bin/env python3
"""Checks that the source folders stay floors and that the SDK's headers stand on their own.

Every folder of engine/ and launcher/ is a CMake object library made by orvane_folder(NAME ...
DEPS ...), its internal headers in a detail/ folder of its own (not installed). Its DEPS must list
exactly the folders its files include, and only folders added before it (engine/CMakeLists.txt
and launcher/CMakeLists.txt add them lowest floor first): an include that climbs a floor fails.
engine/ includes nothing of launcher/; nothing but launcher/boot/ itself and the programs on top
(apps/, tools/, samples/) includes launcher/boot/, and the publisher does not include it either.
A header that is installed (outside detail/) includes no detail/ header: a module built against
the installed SDK would not find it.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
include_re = re.compile(r'^\s*#\s*include\s+"((?:engine|launcher)/[^"]+)"', re.M)
folder_re = re.compile(r"orvane_folder\(\s*NAME\s+(\w+)(?:\s+DEPS\s+([\w\s]+?))?(?:\s+LIBS\b[^)]*)?\s*\)", re.S)


def owner(folder):
    """The folder whose object library a path's folder belongs to (a detail/ folder's parent)."""
    parts = pathlib.PurePosixPath(folder).parts
    while parts and parts[-1] == "detail":
        parts = parts[:-1]
    return "/".join(parts)


def includes_of(files):
    found = set()
    for f in files:
        for m in include_re.finditer(f.read_text(errors="replace")):
            found.add(owner(str(pathlib.PurePosixPath(m.group(1)).parent)))
    return found


# The floors in the order they are added, lowest first.
subdir_re = re.compile(r"^\s*add_subdirectory\((\S+?)\)", re.M)
order = []
for top in ("engine", "launcher"):
    for sub in subdir_re.findall((root / top / "CMakeLists.txt").read_text()):
        order.append(f"{top}/{sub}")
rank = {folder: i for i, folder in enumerate(order)}


problems = []
for lists in sorted(root.glob("*/**/CMakeLists.txt")):
    rel = lists.parent.relative_to(root).as_posix()
    if not rel.startswith(("engine/", "launcher/")):
        continue
    m = folder_re.search(lists.read_text())
    if not m:
        continue
    name, deps = m.group(1), set((m.group(2) or "").split())
    sources = [p for p in lists.parent.iterdir() if p.suffix in (".h", ".cpp")]
    sources += [p for p in (lists.parent / "detail").glob("*") if p.suffix in (".h", ".cpp")]
    included = includes_of(sources) - {rel}
    got = {d.replace("/", "_") for d in included}
    if got != set(deps):
        missing = sorted(got - set(deps))
        extra = sorted(set(deps) - got)
        problems.append(f"{rel}: DEPS of {name} do not match its includes"
                        + (f"; not listed: {' '.join(missing)}" if missing else "")
                        + (f"; listed but not included: {' '.join(extra)}" if extra else ""))
    for d in sorted(included):
        if d in rank and rel in rank and rank[d] > rank[rel]:
            problems.append(f"{rel}: includes {d}, a floor above it")
    if rel.startswith("engine/") and any(d.startswith("launcher/") for d in included):
        problems.append(f"{rel}: the engine includes the launcher")
    if rel != "launcher/boot" and "launcher/boot" in included:
        problems.append(f"{rel}: includes launcher/boot/, the top of the launcher")

detail_re = re.compile(r'^\s*#\s*include\s+"((?:engine|launcher)/(?:[^"]*/)?detail/[^"]+)"', re.M)
for top in ("engine", "launcher"):
    for header in sorted((root / top).rglob("*.h")):
        if "detail" in header.relative_to(root).parts:
            continue
        for m in detail_re.finditer(header.read_text(errors="replace")):
            problems.append(f"{header.relative_to(root).as_posix()}: an installed header includes {m.group(1)}")

publisher = list((root / "tools/publish").glob("*.[ch]*"))
if "launcher/boot" in includes_of(publisher):
    problems.append("tools/publish: includes launcher/boot/; the release format lives in launcher/config/")

for p in problems:
    print(p)
print(f"layers: {len(problems)} problem(s)")
sys.exit(1 if problems else 0)
