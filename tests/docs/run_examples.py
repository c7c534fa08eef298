#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the code blocks of Markdown pages as the pages show them.

    run_examples.py [options] PAGE.md ...

Every fenced block with a language is an example; a block without one (a
synopsis, an output) is text. Just above a block, `<!-- example: skip
REASON -->` says why it is not run, and `<!-- example: run in a copy of the
tree -->` runs an sh block's lines in a fresh copy of the source tree.

- c, cpp: compiled against the library and run; a program without `main`
  becomes the body of one. A comment that is one hex value after a
  declaration (`uint64_t h = ...;  /* 0x2a5f2abd74df73b4 */`) is checked
  against the declared variable. The program must exit with status 0.
- python, js: run (Python with the interpreter given, JavaScript as an ES
  module from the package's directory, so that "hash2" names it); a comment
  that starts with a literal after an expression (`f(x)  # 0x12`,
  `f(x); // "ab"`) is checked against the expression's value.
- sh: lines `$ COMMAND`, each followed by its output, are run with the
  tool on PATH and compared; an sh block to run in a copy of the tree runs
  line by line, a line's trailing `# VALUE` checked against its last line
  of output. Any other sh block must say why it is skipped.
- any other language must say why it is skipped.

Options name the tools: --cc, --cxx, --cflags (for both, e.g. sanitizers),
--library (the static or shared library file), --include, --wordhash-dir,
--python (with hash2 importable; PYTHONPATH passes through), --node and
--js-dir; --only KINDS (comma-separated) runs those kinds and counts the
rest as not run here. Prints one line per block; fails if any fails.
"""

import argparse
import ast
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

FENCE = re.compile(r"^```(\S*)\s*$")
MARKER = re.compile(r"^<!-- example: (.*?) -->\s*$")
HEX_DECLARATION = re.compile(
    r"^(\s*)(?:const\s+)?[\w:<>]+\s+(\w+)\s*=.*;\s*(?://|/\*)\s*(0x[0-9a-fA-F]+)\s*(?:\*/)?\s*$")
PY_LITERAL = re.compile(r"^(0x[0-9a-fA-F]+|b?'[^']*'|\"[^\"]*\"|-?\d+|True|False|None)(?=$|[\s,;:])")
JS_LITERAL = re.compile(r"^(0x[0-9a-fA-F]+n|-?\d+n?|\"[^\"]*\"|true|false)(?=$|[\s,;:])")


class Block:
    def __init__(self, page, line, language, code, marker):
        self.page, self.line, self.language, self.code, self.marker = (
            page, line, language, code, marker)

    def where(self):
        return f"{self.page}:{self.line} ({self.language})"


def blocks_of(page):
    lines = Path(page).read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        start, language = i, match.group(1)
        end = start + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        marker = MARKER.match(lines[start - 1]) if start > 0 else None
        if language:
            yield Block(page, start + 1, language, "\n".join(lines[start + 1:end]) + "\n",
                        marker.group(1) if marker else None)
        i = end + 1


class Failure(Exception):
    pass


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(map(str, command))} exited with {result.returncode}:\n"
                      f"{result.stdout}{result.stderr}")
    return result.stdout


def is_fragment(block):
    return not re.search(r"\bint\s+main\s*\(", block.code)


def native_program(block):
    """The block as a program whose declared values are checked."""
    out = []
    for number, line in enumerate(block.code.splitlines(), block.line + 1):
        out.append(line)
        match = HEX_DECLARATION.match(line)
        if match:
            indent, name, value = match.groups()
            out.append(f"{indent}hash2_example_check((unsigned long long)({name}), {value}ull, "
                       f"{number});")
    body = "\n".join(out)
    if is_fragment(block):
        includes = [l for l in body.splitlines() if l.startswith("#include")]
        rest = [l for l in body.splitlines() if not l.startswith("#include")]
        body = "\n".join(includes) + "\nint main(void) {\n" + "\n".join(rest) + "\nreturn 0;\n}\n"
    check = ('#include <stdio.h>\n#include <stdlib.h>\n'
             '__attribute__((unused)) static void hash2_example_check(unsigned long long got, unsigned long long want, '
             'int line) {\n    if (got != want) {\n'
             '        fprintf(stderr, "line %d: %016llx, the comment says %016llx\\n", line, '
             'got, want);\n        exit(3);\n    }\n}\n')
    return check + f'#line {block.line + 1} "{block.page}"\n' + body


def run_native(block, options, work):
    cplusplus = block.language == "cpp"
    source = work / ("example.cpp" if cplusplus else "example.c")
    source.write_text(native_program(block))
    compiler = options.cxx if cplusplus else options.cc
    standard = "-std=c++20" if cplusplus else "-std=c11"
    # The C library alone is linked: the library needs no C++ runtime.
    # A fragment may declare what it only shows.
    quiet = ["-Wno-unused-variable", "-Wno-unused-but-set-variable"] if is_fragment(block) else []
    run([compiler, standard, "-Wall", "-Wextra", "-Werror", *quiet, *options.cflags.split(),
         "-I", options.include, str(source), options.library, "-o", str(work / "example")])
    run([str(work / "example")], cwd=work)


def checked_lines(code, literal, comment, make_check):
    """Each expression line with a trailing literal comment, made a check."""
    out = []
    for line in code.splitlines():
        split = re.match(rf"^(.*?)\s+{comment}\s*(.*)$", line)
        if split:
            expression, rest = split.groups()
            value = literal.match(rest)
            check = make_check(expression, value.group(1)) if value else None
            if check is not None:
                out.append(check)
                continue
        out.append(line)
    return "\n".join(out) + "\n"


def python_check(expression, value):
    try:
        ast.parse(expression.strip(), mode="eval")
    except SyntaxError:
        return None
    indent = expression[: len(expression) - len(expression.lstrip())]
    return (f"{indent}assert ({expression.strip()}) == {value}, "
            f"({expression.strip()!r}, {expression.strip()})")


def js_check(expression, value):
    code = expression.strip()
    if not code.endswith(";") or re.match(r"^(const|let|var|import|export)\b", code):
        return None
    code = code[:-1]
    return (f"{{ const got = ({code}); if (got !== {value}) "
            f"throw new Error(`{code.replace('`', '')} gave ${{got}}, the comment says {value}`); }}")


def run_python(block, options, work):
    script = work / "example.py"
    script.write_text(checked_lines(block.code, PY_LITERAL, "#", python_check))
    run([options.python, str(script)], cwd=work)


def run_js(block, options, work):
    code = checked_lines(block.code, JS_LITERAL, "//", js_check)
    run([options.node, "--input-type=module", "-e", code], cwd=options.js_dir)


def run_prompts(block, options, work):
    env = dict(os.environ, PATH=f"{options.wordhash_dir}:{os.environ['PATH']}")
    command, expected = None, []

    def finish():
        if command is None:
            return
        got = subprocess.run(["bash", "-c", command], capture_output=True, text=True, env=env,
                             cwd=work).stdout.splitlines()
        if got != expected:
            raise Failure(f"$ {command}\nprinted {got}, the page shows {expected}")

    for line in block.code.splitlines():
        if line.startswith("$ "):
            finish()
            command, expected = line[2:], []
        else:
            expected.append(line)
    finish()


def run_in_copy(block, options, work):
    tree = work / "tree"
    files = run(["git", "ls-files", "-z"], cwd=options.root).split("\0")
    for name in filter(None, files):
        target = tree / name
        target.parent.mkdir(parents=True, exist_ok=True)
        if (options.root / name).is_file():
            shutil.copy2(options.root / name, target)
    for line in block.code.splitlines():
        split = re.match(r"^(.*?)\s+#\s*(.+?)\s*$", line)
        command, expected = (split.group(1), split.group(2)) if split else (line, None)
        if not command.strip():
            continue
        out = run(["bash", "-c", command], cwd=tree)
        last = out.splitlines()[-1] if out.splitlines() else ""
        if expected is not None and last != expected:
            raise Failure(f"{command}\nprinted {last!r}, the page says {expected!r}")


KINDS = {"c": run_native, "cpp": run_native, "python": run_python, "js": run_js}


def kind_of(block):
    if block.marker and block.marker.startswith("skip"):
        return "skip"
    if block.language == "sh":
        if block.marker == "run in a copy of the tree":
            return "sh-copy"
        if any(l.startswith("$ ") for l in block.code.splitlines()):
            return "sh"
        return "unmarked"
    return block.language if block.language in KINDS else "unmarked"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2])
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--cflags", default="")
    parser.add_argument("--library")
    parser.add_argument("--include")
    parser.add_argument("--wordhash-dir")
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--node", default="node")
    parser.add_argument("--js-dir")
    parser.add_argument("--only", default="c,cpp,python,js,sh,sh-copy")
    options = parser.parse_args()
    only = set(options.only.split(","))
    runners = dict(KINDS, sh=run_prompts, **{"sh-copy": run_in_copy})
    failures = 0
    for page in options.pages:
        for block in blocks_of(page):
            kind = kind_of(block)
            if kind == "skip":
                reason = block.marker[len("skip"):].strip()
                if not reason:
                    print(f"FAIL {block.where()}: a skipped block must say why")
                    failures += 1
                else:
                    print(f"skip {block.where()}: {reason}")
                continue
            if kind == "unmarked":
                print(f"FAIL {block.where()}: neither runnable nor marked "
                      "<!-- example: skip REASON -->")
                failures += 1
                continue
            if kind not in only:
                print(f"not here {block.where()}: {kind} blocks run in another test")
                continue
            with tempfile.TemporaryDirectory(prefix="hash2-example-") as work:
                try:
                    runners[kind](block, options, Path(work))
                    print(f"ok   {block.where()}")
                except Failure as failure:
                    print(f"FAIL {block.where()}: {failure}")
                    failures += 1
    if failures:
        sys.exit(f"{failures} examples failed")


if __name__ == "__main__":
    main()
