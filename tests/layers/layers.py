#!/usr/bin/python3
"""The layering test.

Usage: layers.py <source root> <targets.txt written by tests/layers/CMakeLists.txt>

Every `#include "<folder>/..."` in a file of one of the libraries (or programs)
below must name a header of the file's own library or of a library that it
may include: those it links, and, through each of them, the libraries that
one links publicly (as CMake passes include folders on). Every library puts
the project root on the include path, so the compiler cannot tell an upward
include from a downward one; this test does.

LINKS is the table, and it is the build's link graph between these targets
as the CMakeLists.txt files make it, every link named: the test also fails
when the two differ, so a new link between layers is made in both places,
on purpose.
"""

import collections
import os
import re
import sys

# target: {linked target: "public" or "private"}, lowest layers first.
LINKS = {
    # The device library's C interface: device/VELDOX.h and nothing else.
    "veldox_api": {},
    # The board's streams as the program knows them; no Qt.
    "korvane_device": {},
    # What HDF5's C interface lacks; no Qt.
    "korvane_hdf5": {},
    # What Qt and the standard library lack.
    "korvane_platform": {},
    # The recorder and its file.
    "korvane_record": {"korvane_device": "public", "korvane_hdf5": "private"},
    # The chart toolkit of both windows.
    "korvane_chart": {"korvane_device": "public"},
    # The Channels window.
    "korvane_channels": {"korvane_chart": "public", "korvane_record": "public", "korvane_platform": "public"},
    # A recording on one time line, its overview, its export; no Qt.
    "korvane_review_core": {"korvane_record": "public", "korvane_device": "public", "korvane_hdf5": "private"},
    # The review window.
    "korvane_review": {"korvane_review_core": "public", "korvane_chart": "public", "korvane_platform": "public"},
    # The block path: hand-off, live plot, capture log, the panel's recording.
    "korvane_blocks": {"korvane_platform": "public", "korvane_record": "public"},
    # The form, its commands, the log, Board.
    "korvane_app": {"korvane_blocks": "public", "korvane_device": "public", "veldox": "public",
                    "korvane_channels": "public", "korvane_review": "public"},
    # The whole program but its entry point.
    "korvane_core": {"korvane_app": "public"},
    # The simulated device library, libveldox.so.
    "veldox": {"veldox_api": "public", "korvane_hdf5": "private"},
    # The programs.
    "korvane": {"korvane_core": "private"},
    "korvane-record": {"korvane_record": "private", "veldox": "private"},
    "korvane-export": {"korvane_review_core": "private"},
}

# A header without a source file of its own belongs to its folder's library,
# or where a folder holds two, to the one named here.
HEADER_OWNERS = {
    "device/VELDOX.h": "veldox_api",
    "platform/BusyCursor.h": "korvane_platform",
    "platform/Errors.h": "korvane_platform",
    "review/Recording.h": "korvane_review_core",
}

# Headers that, within a library, one file alone includes.
SOLE_INCLUDERS = {
    ("korvane_app", "device/VELDOX.h"): "app/Board.cpp",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".h", ".c")


def read_targets(path):
    """{target: (source dir, [sources], set of links, set of public links)} from targets.txt."""
    targets = {}
    current = None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition("\t")
            if key == "target":
                current = targets[value] = {"dir": "", "sources": [], "links": set(), "public": set()}
            elif key == "dir":
                current["dir"] = value
            elif key == "source":
                current["sources"].append(value)
            elif key == "link":
                current["links"].add(value)
            elif key == "public":
                # A private link of a static library is $<LINK_ONLY:name> here.
                if not value.startswith("$<"):
                    current["public"].add(value)
                current["links"].add(re.sub(r"^\$<LINK_ONLY:(.*)>$", r"\1", value))
    return targets


def build_links(targets):
    """The build's links between the table's targets, in the table's form."""
    links = {}
    for name, target in targets.items():
        links[name] = {
            link: "public" if link in target["public"] else "private"
            for link in target["links"] if link in LINKS
        }
    return links


def includable(target):
    """The libraries whose headers a file of `target` may include."""
    allowed = {target}
    for link in LINKS[target]:
        pending = [link]
        while pending:
            library = pending.pop()
            if library not in allowed:
                allowed.add(library)
                pending.extend(l for l, kind in LINKS[library].items() if kind == "public")
    return allowed


def owners(root, targets):
    """{path relative to root: target} for every source file in the targets' folders."""
    owner = {}
    folder_targets = collections.defaultdict(set)
    for name, target in targets.items():
        for source in target["sources"]:
            path = os.path.relpath(os.path.join(target["dir"], source), root)
            if path.endswith(SOURCE_SUFFIXES) and not path.startswith(".."):
                owner.setdefault(path, name)
                folder_targets[os.path.dirname(path)].add(name)
    problems = []
    for folder, names in sorted(folder_targets.items()):
        for entry in sorted(os.listdir(os.path.join(root, folder))):
            path = os.path.join(folder, entry)
            if not entry.endswith(SOURCE_SUFFIXES) or path in owner:
                continue
            sibling = re.sub(r"\.h$", ".cpp", path)
            if path in HEADER_OWNERS:
                owner[path] = HEADER_OWNERS[path]
            elif entry.endswith(".h") and sibling in owner:
                owner[path] = owner[sibling]
            elif entry.endswith(".h") and len(names) == 1:
                owner[path] = next(iter(names))
            else:
                problems.append(f"{path}: belongs to no library (a source no target lists, or a header "
                                f"of a folder of {len(names)} libraries that HEADER_OWNERS does not place)")
    return owner, problems


def main():
    root, targets_file = os.path.realpath(sys.argv[1]), sys.argv[2]
    targets = read_targets(targets_file)
    problems = []

    missing = sorted(set(LINKS) - set(targets))
    if missing:
        problems.append("targets the build does not describe: " + ", ".join(missing))
    built = build_links(targets)
    for name in sorted(set(LINKS) & set(targets)):
        for link in sorted(set(built[name]) | set(LINKS[name])):
            have, want = built[name].get(link), LINKS[name].get(link)
            if have != want:
                problems.append(f"{name} -> {link}: the build links it {have or 'not at all'}, "
                                f"the table {want or 'not at all'}")

    owner, unplaced = owners(root, {name: targets[name] for name in LINKS if name in targets})
    problems += unplaced
    checked = 0
    for path, target in sorted(owner.items()):
        allowed = includable(target)
        with open(os.path.join(root, path), encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue
                header = os.path.normpath(match.group(1))
                checked += 1
                header_owner = owner.get(header)
                if header_owner is None:
                    problems.append(f"{path}:{number}: includes {header}, which is no library's header")
                elif header_owner not in allowed:
                    problems.append(f"{path}:{number}: {target} includes {header} of {header_owner}, "
                                    f"which it may not (it may include {', '.join(sorted(allowed))})")
                sole = SOLE_INCLUDERS.get((target, header))
                if sole and sole != path:
                    problems.append(f"{path}:{number}: includes {header}, which in {target} only {sole} does")

    for problem in problems:
        print("FAIL: " + problem)
    if problems:
        return 1
    print(f"{len(owner)} files of {len(LINKS)} targets, {checked} includes of a folder's header: "
          "each within its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
