#!/usr/bin/env python3
"""Compiles with clang the sources that carry a vector target attribute, with the flags a GCC build gives
them, so that vector code GCC accepts and clang refuses (the fuzz build is clang's) fails the tests.
A syntax-only pass is not enough: clang reports a vector passed across a change of target features only
while it generates code, so each file is compiled in full and the object thrown away.

  ClangCompileCheck.py list <source root> <folder>...    the files to compile, one per line
  ClangCompileCheck.py compile <compile_commands.json> <source> <clang++>
  ClangCompileCheck.py planted <work folder> <build's c++> <clang++>
      a file that GCC compiles and clang refuses must fail the check

compile exits with clang's status; 77 (skipped) when clang is missing, except under CI, where that fails.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

TARGET_ATTRIBUTE = r"(__attribute__\s*\(\(\s*(target|target_clones)\s*\(|\[\[\s*gnu::(target|target_clones)\s*\()"
SOURCE_SUFFIXES = (".cpp", ".cc", ".c")
HEADER_SUFFIXES = (".h", ".hpp")


def without_definitions(text):
    """The text without its #define lines (continued lines included)."""
    joined = text.replace("\\\n", " ")
    return re.sub(r"^[ \t]*#[ \t]*define[^\n]*", "", joined, flags=re.M)


def carrying_files(root, folders):
    texts = {}
    for folder in folders:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
                    path = os.path.join(base, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        texts[path] = f.read()
    # Macros that stand for a target attribute count as one.
    macros = set()
    for text in texts.values():
        for m in re.finditer(r"^[ \t]*#[ \t]*define[ \t]+(\w+)[ \t]+" + TARGET_ATTRIBUTE, text.replace("\\\n", " "),
                             flags=re.M):
            macros.add(m.group(1))
    pattern = re.compile(TARGET_ATTRIBUTE + ("|\\b(" + "|".join(sorted(macros)) + ")\\b" if macros else ""))
    carriers = {p for p, t in texts.items() if pattern.search(without_definitions(t))}
    # A source that includes a header holding such code compiles that code too.
    headers = {os.path.basename(p) for p in carriers if p.endswith(HEADER_SUFFIXES)}
    include = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
    files = set()
    for path, text in texts.items():
        if not path.endswith(SOURCE_SUFFIXES):
            continue
        if path in carriers or any(os.path.basename(h) in headers for h in include.findall(text)):
            files.add(path)
    return sorted(files)


def clang_arguments(entry, clang):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [clang]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD"):
            continue
        out.append(a)
    return out + ["-o", os.devnull]


def missing_clang(clang):
    if shutil.which(clang):
        return None
    message = "clang is missing (" + clang + "): scripts/install.sh installs it"
    if os.environ.get("CI", "") not in ("", "0", "false"):
        print(message, file=sys.stderr)
        return 1
    print(message + "; skipped")
    return 77


def compile_one(commands_path, source, clang):
    missing = missing_clang(clang)
    if missing is not None:
        return missing
    with open(commands_path, encoding="utf-8") as f:
        entries = json.load(f)
    wanted = os.path.realpath(source)
    for entry in entries:
        path = entry["file"]
        if not os.path.isabs(path):
            path = os.path.join(entry["directory"], path)
        if os.path.realpath(path) == wanted:
            args = clang_arguments(entry, clang)
            result = subprocess.run(args, cwd=entry["directory"])
            if result.returncode != 0:
                print("clang refuses " + source + " (GCC compiled it):\n  " + shlex.join(args), file=sys.stderr)
            return result.returncode
    print(source + " is not compiled by this build", file=sys.stderr)
    return 1


PLANTED = """typedef float Float8 __attribute__((vector_size(32)));
#pragma GCC diagnostic ignored "-Wpsabi"
[[gnu::always_inline]] inline Float8 Min(Float8 a, Float8 b) { return a < b ? a : b; }
__attribute__((target("avx2"))) float Smallest(const Float8* v) { return Min(v[0], v[1])[0]; }
"""


def planted(work, cxx, clang):
    missing = missing_clang(clang)
    if missing is not None:
        return missing
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "Planted.cpp")
    with open(source, "w", encoding="utf-8") as f:
        f.write(PLANTED)
    command = [cxx, "-std=c++20", "-Wall", "-Wextra", "-Wno-psabi", "-o", os.path.join(work, "Planted.o"), "-c", source]
    if subprocess.run(command, cwd=work).returncode != 0:
        print("the build's compiler refuses the planted file", file=sys.stderr)
        return 1
    commands = os.path.join(work, "compile_commands.json")
    with open(commands, "w", encoding="utf-8") as f:
        json.dump([{"directory": work, "command": shlex.join(command), "file": source}], f)
    if compile_one(commands, source, clang) == 0:
        print("the check passed a file that clang refuses", file=sys.stderr)
        return 1
    print("the planted file failed the check, as it must")
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "list":
        for path in carrying_files(argv[2], argv[3:]):
            print(os.path.relpath(path, argv[2]))
        return 0
    if len(argv) == 5 and argv[1] == "compile":
        return compile_one(argv[2], argv[3], argv[4])
    if len(argv) == 5 and argv[1] == "planted":
        return planted(argv[2], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
