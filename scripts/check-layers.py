#!/usr/bin/env python3
"""Fails when a library of the tree uses a layer it may not use.

    check-layers.py SOURCE_DIR LAYER_LINKS

LAYER_LINKS is the file cmake/Layers.cmake writes at configure time: for each plovik_*
library, its folder and everything it links, directly or not. The rules:
- a library links only libraries of lower layers;
- a file of a library includes headers of its own folder and of the libraries it links,
  nothing else of the tree (a header of a layer above, or of one beside it that it does not
  link, builds today only because every library exports the top of the tree);
- the core libraries link no Qt Gui, Widgets or WebEngine;
- no library links libsecret, which the keyring loads when it is first asked, so that a run
  that needs no password starts without it and the GIO libraries under it.
"""
import os
import re
import sys

# Folder of each layer and its rank: a library may link only libraries of a lower rank.
LAYERS = {
    "common": 0,
    "platform": 1,
    "shell/logging": 2,
    "input": 2,
    "credentials": 2,
    "shell": 3,
    "engine": 3,
    "shell/versioncheck": 4,
    "cookies": 4,
    "queue": 4,
    "window": 5,
    "browser": 6,
    "cli": 7,
    "app": 7,
}
CORE = {
    "common", "platform", "shell/logging", "shell", "shell/versioncheck", "input", "engine", "credentials",
    "cookies", "queue", "window",
}
GUI_LIBRARY = re.compile(r"^Qt6::(Gui|Widgets|WebEngine\w*)$|libQt6(Gui|Widgets|WebEngine\w*)\.so")
LOADED_ON_DEMAND = re.compile(r"^PkgConfig::SECRET$|libsecret-1\.so")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
# A program's own sources in a library's folder, with the layers the program links beside that
# library: plovik's main() sets up the browser, which its widget library leaves out so that the
# desktop tests never load the browser engine.
PROGRAM_SOURCES = {"app/main.cpp": {"browser"}}


def layer_of(path):
    """The layer folder a path of the tree (a source or an included header) belongs to."""
    best = None
    for folder in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def read_links(path):
    libraries = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            head, _, links = line.partition(":")
            name, _, folder = head.strip().partition(" ")
            libraries[name] = (folder.strip(), links.split())
    return libraries


def main(source_dir, links_path):
    libraries = read_links(links_path)
    library_of_layer = {}
    faults = []
    for name, (folder, _) in libraries.items():
        if folder.startswith(("tests", "bench")):
            continue
        if folder not in LAYERS:
            faults.append(f"{name} lives in {folder}/, which has no layer in scripts/check-layers.py")
            continue
        library_of_layer[folder] = name

    for folder, name in library_of_layer.items():
        links = libraries[name][1]
        usable = {folder}
        for link in links:
            linked_folder = next((f for f, n in library_of_layer.items() if n == link), None)
            if linked_folder is not None:
                usable.add(linked_folder)
                if LAYERS[linked_folder] >= LAYERS[folder]:
                    faults.append(f"{name} ({folder}/) links {link} ({linked_folder}/), a layer not below it")
            if folder in CORE and GUI_LIBRARY.match(link):
                faults.append(f"{name} ({folder}/) links {link}: the core links no Qt Gui, Widgets or WebEngine")
            if LOADED_ON_DEMAND.match(link):
                faults.append(f"{name} ({folder}/) links {link}: the keyring loads it when first asked")

        for root, dirs, files in os.walk(os.path.join(source_dir, folder)):
            dirs.sort()
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(root, file_name), source_dir)
                if layer_of(path) != folder:
                    continue  # a file of a layer nested in this folder (shell/logging in shell)
                with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for header in INCLUDE.findall(text):
                    used = layer_of(header)
                    if used is not None and used not in usable | PROGRAM_SOURCES.get(path, set()):
                        faults.append(f"{path} includes {header}: {name} does not link the {used}/ layer")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print(f"layers hold for {len(library_of_layer)} libraries")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
