#!/usr/bin/python3
"""Checks that a fresh Debian machine gets every package a configure found.

Every package directory CMake found under /usr (the *_DIR entries of a
CMakeCache.txt, dependencies of dependencies included) must belong to a Debian
package that scripts/install-deps.sh names, or that one of those pulls in
through Depends or Pre-Depends. Recommends do not count: the script installs
without them.

Usage: check-deps.py BUILD_DIR/CMakeCache.txt scripts/install-deps.sh
Exits 1 naming each package that is missing from the script.
"""
import glob
import os
import re
import subprocess
import sys


def listed_packages(script_path):
    text = open(script_path, encoding="utf-8").read()
    match = re.search(r'^packages="([^"]*)"', text, re.M | re.S)
    if not match:
        sys.exit(f"check-deps: no packages=\"...\" list in {script_path}")
    return set(match.group(1).split())


def found_packages(cache_path):
    """(name, directory) of every package configuration CMake found under /usr."""
    found = set()
    for line in open(cache_path, encoding="utf-8"):
        match = re.match(r"^([A-Za-z0-9_]+)_DIR:(?:PATH|INTERNAL|UNINITIALIZED)=(/usr/\S+)$", line.strip())
        if match:
            found.add((match.group(1), match.group(2)))
    return found


def required_files(name, directory):
    """The package's configuration files, and the libraries and include directories
    they name. Ownership is read per file, not per directory: several packages put
    files in one directory (Qt's OpenGL configuration comes from another package
    than the Qt6OpenGL directory's other files)."""
    configs = [f for f in glob.glob(os.path.join(directory, "*.cmake"))
               if os.path.basename(f).lower().startswith(name.lower())]
    paths = set(configs) or {directory}
    for config in configs:
        text = open(config, encoding="utf-8", errors="replace").read()
        for match in re.finditer(r'\$\{_IMPORT_PREFIX\}(/[^";$\s]+)', text):
            candidate = "/usr" + match.group(1)
            if os.path.exists(candidate):
                paths.add(candidate)
    return paths


def owners(paths):
    """Maps each path to the packages that own it, in one dpkg call."""
    result = subprocess.run(["dpkg-query", "-S"] + sorted(paths), capture_output=True, text=True)
    owned = {}
    for line in result.stdout.splitlines():
        # "pkg:arch, other:arch: /path"
        names, _, path = line.rpartition(": ")
        owned[path] = [n.strip().split(":")[0] for n in names.split(",")]
    return owned


class InstalledPackages:
    """Depends and Provides of the installed packages, read once from dpkg."""

    def __init__(self):
        out = subprocess.run(
            ["dpkg-query", "-W", "-f=${Package}\t${db:Status-Abbrev}\t${Pre-Depends}\t${Depends}\t${Provides}\n"],
            capture_output=True, text=True, check=True).stdout
        self.depends = {}
        self.providers = {}
        for row in out.splitlines():
            name, status, pre, deps, provides = (row.split("\t") + [""] * 5)[:5]
            if not status.startswith("ii"):
                continue
            self.depends[name] = [d for d in (pre + "," + deps).split(",") if d.strip()]
            for provided in provides.split(","):
                if provided.strip():
                    self.providers.setdefault(bare_name(provided), []).append(name)

    def resolve(self, relation):
        # Of "a | b" apt installs the first alternative that it can: take only that one,
        # so a second alternative installed by hand here cannot hide a gap.
        first = bare_name(relation.split("|")[0])
        if first in self.depends:
            return [first]
        return self.providers.get(first, [])

    def closure(self, roots):
        seen = set()
        todo = [r for r in roots if r in self.depends]
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            for relation in self.depends.get(name, []):
                todo.extend(p for p in self.resolve(relation) if p not in seen)
        return seen


def bare_name(relation):
    return relation.strip().split(" ")[0].split(":")[0]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cache_path, script_path = sys.argv[1], sys.argv[2]
    listed = listed_packages(script_path)
    installed = InstalledPackages()
    not_installed = sorted(p for p in listed if p not in installed.depends)
    pulled_in = installed.closure(listed)
    missing = {}
    found = found_packages(cache_path)
    for name, directory in sorted(found):
        for path, packages in sorted(owners(required_files(name, directory)).items()):
            if not any(p in pulled_in for p in packages):
                missing.setdefault(packages[0], f"{name}: {path}")
    for package, what in sorted(missing.items()):
        print(f"check-deps: {package} (for {what}) is not in {script_path} nor pulled in by it",
              file=sys.stderr)
    for package in not_installed:
        print(f"check-deps: {package} is listed but not installed; run {script_path}", file=sys.stderr)
    if missing or not_installed:
        sys.exit(1)
    print(f"check-deps: {len(found)} package configurations, all from listed packages")


if __name__ == "__main__":
    main()
