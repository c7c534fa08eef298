#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the code blocks of Markdown pages as the pages show them.

    run_examples.py [options] PAGE.md ...

Blocks are found as CommonMark finds fenced code: ``` or ~~~ fences of three
or more, indented up to three spaces (inside a list item, from the item's
content), the language the info string's first word; an unclosed fence runs
to the end of its container. Every block with a language is an example; a
block without one (an indented block too) is text, unless it shows `$ `
command lines, which makes it a shell session; text that holds a hex word
must be marked as skipped, with the reason. Just above a block, `<!-- example: skip REASON -->` says
why it is not run, and `<!-- example: run in a copy of the tree -->` runs an
sh block's lines in a fresh copy of the source tree.

Every value a comment states is checked, or the block fails: a hex word
(`0x2a5f2abd74df73b4`, `2a5f2abd74df73b4`, `0x12n`) anywhere in a comment,
and in Python and JavaScript a literal that starts one (`'abc'`, `"ab"`,
`True`, `12`). Every check must run: one beside code that never runs fails. A comment
starts with its values, separated by blanks; anything after them (`, seed
0`) is prose and may hold no hex word. The value is tied to the statement
that ends on the comment's line:

- an assignment or a declaration with an initialiser (`h = ...`, `unsigned
  long long h = ...`, `uint64_t h{...}`, `const h = ...`): the variable after
  the statement; two values are a 128-bit record's `.first` and `.second`
  in C and C++, a tuple of both in Python;
- a print (`printf`, `std::cout`, `print(...)`, `console.log(...)`): the
  text it printed, its last line, word for word (hex words compare by value);
- any other statement: its value, in Python and JavaScript; a C or C++
  statement that is not an assignment is taken to print.

- c, cpp: compiled against the library and run; a program without `main`
  becomes the body of one. The program must exit with status 0.
- python, js: run (Python with the interpreter given, JavaScript as an ES
  module from the package's directory, so that "hash2" names it).
- sh: lines `$ COMMAND`, each followed by what the terminal shows, are run
  with the tool on PATH: standard output and standard error as one stream
  compared line for line, and the exit status, 0 unless a line `# exit
  status N` follows the output. An sh block to run in a copy of the tree
  runs line by line, each line must succeed, and a line's trailing `#
  VALUE` is checked against its last line of output. Any other sh block
  must say why it is skipped.
- any other language must say why it is skipped.

Options name the tools: --cc, --cxx, --cflags (for both, e.g. sanitizers),
--library (the static or shared library file), --include, --wordhash-dir,
--python (with hash2 importable; PYTHONPATH passes through), --node and
--js-dir; --only KINDS (comma-separated) runs those kinds and counts the
rest as not run here. Prints one line per block; fails if any fails.
"""

import argparse
import ast
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tokenize
from pathlib import Path

ALIASES = {"c": "c", "h": "c", "cpp": "cpp", "c++": "cpp", "cxx": "cpp", "cc": "cpp",
           "python": "python", "py": "python", "python3": "python",
           "js": "js", "javascript": "js", "mjs": "js",
           "sh": "sh", "bash": "sh", "shell": "sh", "console": "sh", "shell-session": "sh"}
MARKER = re.compile(r"^ {0,3}<!-- example: (.*?) -->\s*$")
HEX_WORD = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+(?:[uUlL]*|n)|[0-9a-fA-F]{8,})(?![\w.])")
EXIT_STATUS = re.compile(r"^#\s*exit status\s+(\d+)\s*$")


class Block:
    def __init__(self, page, line, language, code, marker):
        self.page, self.line, self.language, self.code, self.marker = (
            page, line, language, code, marker)
        self.checks = {}  # line: ("value" | "printed", comment), as the program checks it

    def where(self):
        return f"{self.page}:{self.line} ({self.language or 'text'})"


class Failure(Exception):
    pass


# --- Finding the blocks --------------------------------------------------------------------

def expand_tabs(line):
    return line.expandtabs(4)


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


LIST_ITEM = re.compile(r"^( {0,3})([-+*]|\d{1,9}[.)])( +|$)")
OPENING_FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})(.*)$")


def strip_quotes(line):
    """The line without its block-quote markers, and how many there were."""
    depth = 0
    while True:
        match = re.match(r"^ {0,3}> ?", line)
        if not match:
            return line, depth
        line, depth = line[match.end():], depth + 1


def blocks_of(page, text=None):
    """The fenced blocks of a page, as a CommonMark reader finds them.

    Containers are tracked as far as fences need: block quotes by their
    markers, list items by the column of their content, so that a fence is
    recognised at up to three spaces inside its item and closed by the end
    of the item as well as by its closing fence."""
    lines = [expand_tabs(l) for l in (text if text is not None else
                                      Path(page).read_text(encoding="utf-8")).splitlines()]
    items = []  # content columns of the open list items, innermost last
    fence = None  # (char, length, indent, column, quotes, start line, language, marker, body)
    indented = None  # (column, start line, marker, body) of an indented code block
    last_text = ""  # the last non-blank line before the current one, for the marker
    paragraph = False  # whether the line before continues a paragraph
    for number, raw in enumerate(lines, 1):
        line, quotes = strip_quotes(raw)
        if indented:
            column, start, marker, body = indented
            if not line.strip() or indent_of(line) >= column + 4:
                body.append(line[column + 4:])
                continue
            while body and not body[-1].strip():
                body.pop()
            yield Block(page, start, "", "\n".join(body) + "\n", marker)
            indented = None
        if fence:
            char, length, indent, column, fence_quotes, start, language, marker, body = fence
            ended = quotes < fence_quotes or (line.strip() and indent_of(line) < column)
            content = line[column:] if len(line) >= column else line.lstrip(" ")
            closing = re.match(rf"^ {{0,3}}{re.escape(char)}{{{length},}}\s*$", content)
            if ended or closing:
                yield Block(page, start, language, "\n".join(body) + ("\n" if body else ""), marker)
                fence = None
                last_text, paragraph = "", False
                if closing and not ended:
                    continue
            else:
                skip = min(indent, indent_of(content))
                body.append(content[skip:])
                continue
        if not line.strip():
            paragraph = False
            continue
        while items and indent_of(line) < items[-1]:
            items.pop()
        column = items[-1] if items else 0
        rest = line[column:]
        if indent_of(rest) >= 4 and not paragraph:
            marker = MARKER.match(last_text.strip())
            indented = (column, number, marker.group(1) if marker else None, [line[column + 4:]])
            continue
        item = LIST_ITEM.match(rest)
        while item:
            width = len(item.group(3))
            content_column = column + len(item.group(1)) + len(item.group(2)) + (
                1 if width == 0 or width > 4 else width)
            items.append(content_column)
            column = content_column
            rest = line[column:] if len(line) > column else ""
            item = LIST_ITEM.match(rest) if rest.strip() else None
        opening = OPENING_FENCE.match(rest)
        if opening and not (opening.group(2)[0] == "`" and "`" in opening.group(3)):
            info = opening.group(3).strip().split()
            language = info[0].lower() if info else ""
            marker = MARKER.match(last_text.strip())
            fence = (opening.group(2)[0], len(opening.group(2)), len(opening.group(1)), column,
                     quotes, number, language, marker.group(1) if marker else None, [])
            paragraph = False
            continue
        last_text = line
        paragraph = not re.match(r"^ {0,3}(#{1,6}(\s|$)|<!--)", rest)
    if fence:
        _, _, _, _, _, start, language, marker, body = fence
        yield Block(page, start, language, "\n".join(body) + ("\n" if body else ""), marker)
    if indented:
        _, start, marker, body = indented
        while body and not body[-1].strip():
            body.pop()
        yield Block(page, start, "", "\n".join(body) + "\n", marker)


# --- Stated values -----------------------------------------------------------------------

def stated_values(comment, literal):
    """The values a comment starts with (literal's matches, separated by
    blanks); the prose after them may state no hex word."""
    values, rest = [], comment.strip()
    while rest:
        match = literal.match(rest)
        if not match:
            break
        values.append(match.group(1))
        rest = rest[match.end():].lstrip(" ")
    prose_hex = HEX_WORD.search(rest)
    if prose_hex:
        raise Failure(f"the comment {comment.strip()!r} states {prose_hex.group(1)} where no "
                      "check reaches it: a value goes first in the comment, beside the "
                      "statement that gives it")
    return values


def hex_value(word):
    word = word.rstrip("uUlLn")
    return int(word, 16)


def same_text(printed, comment):
    """Whether a comment states the text a statement printed.

    Words compare as written, hex words (with or without 0x) by value; the
    comment may go on after the printed words with prose that holds no hex
    word."""
    got, want = printed.split(), comment.split()
    if len(want) < len(got):
        return False
    for i, g in enumerate(got):
        w = want[i].rstrip(",;") if i == len(got) - 1 and len(want) > len(got) else want[i]
        if g == w:
            continue
        if HEX_WORD.fullmatch(g) and HEX_WORD.fullmatch(w) and hex_value(g) == hex_value(w):
            continue
        return False
    return not HEX_WORD.search(" ".join(want[len(got):]))


# --- C and C++ ---------------------------------------------------------------------------

C_LITERAL = re.compile(r"^(0[xX][0-9a-fA-F]+[uUlL]*|[0-9a-fA-F]{8,})(?=$|[\s,;:])")
C_KEYWORDS = {"return", "co_return", "throw", "delete", "else", "case", "goto", "using",
              "typedef", "static_assert", "if", "while", "for", "switch", "do"}


def c_lines(code):
    """Each line of C, C++ or JavaScript as (code, comment text or None),
    block comments followed across lines."""
    out, in_comment = [], False
    for line in code.splitlines():
        code_part, comment, i, quote = [], None, 0, None
        while i < len(line):
            if in_comment:
                end = line.find("*/", i)
                text = line[i:end] if end >= 0 else line[i:]
                comment = text if comment is None else comment + " " + text
                if end < 0:
                    break
                in_comment, i = False, end + 2
                continue
            ch = line[i]
            if quote:
                code_part.append(ch)
                if ch == "\\" and i + 1 < len(line):
                    code_part.append(line[i + 1])
                    i += 1
                elif ch == quote:
                    quote = None
            elif line.startswith("//", i):
                text = line[i + 2:]
                comment = text if comment is None else comment + " " + text
                break
            elif line.startswith("/*", i):
                in_comment, i = True, i + 2
                continue
            else:
                # A quote after a digit is C++'s digit separator.
                if ch in "\"'`" and not (ch == "'" and i and line[i - 1].isalnum()):
                    quote = ch
                code_part.append(ch)
            i += 1
        out.append(("".join(code_part), comment))
    return out


def top_level_assignment(statement):
    """The assigned expression of `LHS = ...;`, `LHS op= ...;` or a
    declaration `TYPE NAME{...};` / `TYPE NAME(...);`, or None."""
    depth, quote = 0, None
    for i, ch in enumerate(statement):
        if quote:
            if ch == quote and statement[i - 1] != "\\":
                quote = None
            continue
        if ch in "\"`" or ch == "'" and not statement[i - 1:i].isalnum():
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "=" and depth == 0:
            before, after = statement[i - 1:i], statement[i + 1:i + 2]
            if after == "=" or before in "=!<>" and before:
                if before in "<>" and statement[i - 2:i - 1] == before:
                    pass  # <<= or >>=
                else:
                    continue
            lhs = statement[:i].rstrip("+-*/%&|^<> ")
            target = re.search(
                r"([A-Za-z_]\w*(?:(?:\.|->)[A-Za-z_]\w*|\[[^\]]*\])*)\s*$", lhs)
            return target.group(1) if target else None
    declaration = re.match(r"^\s*(?:[\w:<>,]+[\s*&]+)+([A-Za-z_]\w*)\s*[{(]", statement)
    if declaration:
        words = re.findall(r"[A-Za-z_]\w*", statement[:declaration.start(1)])
        if words and not C_KEYWORDS.intersection(words):
            return declaration.group(1)
    return None


def last_statement(text):
    """The statement TEXT ends with: what follows the last `;` or `}` that
    ends one before it, or the `{` that opens a function's or a control
    statement's body (after `)`, `else`, `do` or `try`), as in
    `int main(void) { uint64_t h = ...;`. Braces of an initializer stay."""
    start, parens, braces, quote = 0, 0, 0, None
    body = text.rstrip()
    for i, ch in enumerate(body):
        if quote:
            if ch == quote and body[i - 1] != "\\":
                quote = None
            continue
        if ch in "\"`" or ch == "'" and not body[i - 1:i].isalnum():
            quote = ch
        elif ch in "([":
            parens += 1
        elif ch in ")]":
            parens -= 1
        elif parens:
            continue
        elif ch == "{":
            head = body[start:i].rstrip()
            if braces == 0 and (head.endswith(")") or re.search(r"\b(else|do|try)$", head)):
                start = i + 1
            else:
                braces += 1
        elif ch == "}":
            if braces:
                braces -= 1
            else:
                start = i + 1
        elif ch == ";" and braces == 0 and i < len(body) - 1:
            start = i + 1
    return body[start:]


def is_fragment(block):
    return not re.search(r"\bint\s+main\s*\(", block.code)


def native_program(block):
    """The block as a program whose stated values are checked: a check of
    the variable after an assignment, a checkpoint in the output after any
    other statement (checked_output compares what was printed before it)."""
    out, statement = [], []
    lines = block.code.splitlines()
    for number, (line, (code, comment)) in enumerate(zip(lines, c_lines(block.code)),
                                                     block.line + 1):
        out.append(line)
        stripped = code.strip()
        if stripped.startswith("#"):
            statement = []
        elif stripped:
            statement.append(stripped)
        if comment is not None and HEX_WORD.search(comment):
            if not stripped.endswith(";"):
                raise Failure(f"line {number}: {comment.strip()!r} is stated beside code "
                              "that ends no statement")
            indent = line[: len(line) - len(line.lstrip())]
            target = top_level_assignment(last_statement(" ".join(statement)))
            if target:
                values = stated_values(comment, C_LITERAL)
                if len(values) not in (1, 2):
                    raise Failure(f"line {number}: {comment.strip()!r} cannot be the value "
                                  f"of {target}")
                parts = [""] if len(values) == 1 else [".first", ".second"]
                for part, value in zip(parts, values):
                    out.append(f"{indent}hash2_example_check((unsigned long long)"
                               f"(({target}){part}), {hex(hex_value(value))}ull, {number});")
                block.checks[number] = ("value", comment)
            else:
                out.append(f"{indent}hash2_example_printed({number});")
                block.checks[number] = ("printed", comment)
        if stripped.endswith((";", "{", "}")):
            statement = []
    body = "\n".join(out)
    if is_fragment(block):
        includes = [l for l in body.splitlines() if l.startswith("#include")]
        rest = [l for l in body.splitlines() if not l.startswith("#include")]
        body = "\n".join(includes) + "\nint main(void) {\n" + "\n".join(rest) + "\nreturn 0;\n}\n"
    check = ('#include <stdio.h>\n#include <stdlib.h>\n'
             '__attribute__((unused)) static void hash2_example_check(unsigned long long got, '
             'unsigned long long want, int line) {\n    if (got != want) {\n'
             '        fprintf(stderr, "line %d: %016llx, the comment says %016llx\\n", line, '
             'got, want);\n        exit(3);\n    }\n'
             '    fflush(stdout);\n    printf("\\036%d\\036\\n", line);\n    fflush(stdout);\n}\n'
             '__attribute__((unused)) static void hash2_example_printed(int line) {\n'
             '    fflush(stdout);\n    printf("\\036%d\\036\\n", line);\n    fflush(stdout);\n}\n')
    return check + f'#line {block.line + 1} "{block.page}"\n' + body


def checked_output(block, output):
    """Holds a program's output to the checks put into it: every check must
    have run (its marker printed), and the last line printed before a print
    statement's marker must be what its comment states."""
    pieces = re.split(r"\036(\d+)\036\n", output)
    reached = set()
    for text, number in zip(pieces[0::2], pieces[1::2]):
        number = int(number)
        reached.add(number)
        kind, comment = block.checks[number]
        if kind != "printed":
            continue
        lines = text.splitlines()
        printed = lines[-1] if lines else ""
        if not lines or not same_text(printed, comment):
            raise Failure(f"line {number} printed {printed!r}, the comment says "
                          f"{comment.strip()!r}")
    missed = sorted(set(block.checks) - reached)
    if missed:
        raise Failure(f"line {missed[0]}: the check of {block.checks[missed[0]][1].strip()!r} "
                      "never ran")


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        shown = " ".join("PROGRAM" if "\n" in str(c) else str(c) for c in command)
        raise Failure(f"{shown} exited with {result.returncode}:\n"
                      f"{result.stdout}{result.stderr}")
    return result.stdout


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
    checked_output(block, run([str(work / "example")], cwd=work))


# --- Python ------------------------------------------------------------------------------

PY_LITERAL = re.compile(r"^(0[xX][0-9a-fA-F]+|[bB]?'[^']*'|[bB]?\"[^\"]*\"|-?\d+|True|False|None)"
                        r"(?=$|[\s,;:])")
PY_CHECKS = '''
import sys as _hash2_sys


def _hash2_mark(line):
    _hash2_sys.stdout.write(f"\\036{line}\\036\\n")
    _hash2_sys.stdout.flush()


def _hash2_value(got, want, line, source):
    if got != want:
        raise AssertionError(f"line {line}: {source} is {got!r}, the comment says {want!r}")
    _hash2_mark(line)
'''


def python_comments(code):
    """The comments of a Python block by line, from its tokens."""
    comments = {}
    for token in tokenize.generate_tokens(io.StringIO(code).readline):
        if token.type == tokenize.COMMENT:
            comments[token.start[0]] = token.string[1:]
    return comments


def is_print(node):
    return (isinstance(node, ast.Expr) and isinstance(node.value, ast.Call)
            and isinstance(node.value.func, ast.Name) and node.value.func.id == "print")


def python_program(block):
    """The block with a check after each statement whose comment states a value."""
    try:
        tree = ast.parse(block.code)
        comments = python_comments(block.code)
    except (SyntaxError, tokenize.TokenError) as error:
        raise Failure(f"does not parse: {error}")
    # A comment states a value if it holds a hex word or starts with a literal.
    stated = {line: comment for line, comment in comments.items()
              if HEX_WORD.search(comment) or PY_LITERAL.match(comment.strip())}

    def call(name, *args):
        return ast.Expr(ast.Call(ast.Name(name, ast.Load()), list(args), []))

    def checked(node):
        comment = stated.pop(node.end_lineno)
        line = ast.Constant(node.end_lineno + block.line)
        if is_print(node):
            block.checks[line.value] = ("printed", comment)
            return [node, call("_hash2_mark", line)]
        block.checks[line.value] = ("value", comment)
        values = [ast.parse(v, mode="eval").body for v in stated_values(comment, PY_LITERAL)]
        if not values:
            raise Failure(f"line {line.value}: {comment.strip()!r} states no value first")
        want = values[0] if len(values) == 1 else ast.Tuple(values, ast.Load())
        if isinstance(node, ast.Expr):
            source = ast.unparse(node.value)
            return [ast.Assign([ast.Name("_hash2_got", ast.Store())], node.value),
                    call("_hash2_value", ast.Name("_hash2_got", ast.Load()), want, line,
                         ast.Constant(source))]
        if isinstance(node, (ast.Assign, ast.AnnAssign, ast.AugAssign)):
            target = node.targets[0] if isinstance(node, ast.Assign) else node.target
            source = ast.unparse(target)
            return [node, call("_hash2_value", ast.parse(source, mode="eval").body, want, line,
                               ast.Constant(source))]
        raise Failure(f"line {line.value}: {comment.strip()!r} is stated beside a statement "
                      "that gives no value")

    def instrument(statements):
        out = []
        for node in statements:
            for field in ("body", "orelse", "finalbody"):
                if isinstance(getattr(node, field, None), list):
                    setattr(node, field, instrument(getattr(node, field)))
            for handler in getattr(node, "handlers", []):
                handler.body = instrument(handler.body)
            out.extend(checked(node) if node.end_lineno in stated else [node])
        return out

    tree.body = instrument(tree.body)
    if stated:
        line = min(stated)
        raise Failure(f"line {line + block.line}: {stated[line].strip()!r} is stated where no "
                      "statement ends")
    ast.fix_missing_locations(tree)
    return PY_CHECKS + ast.unparse(tree) + "\n"


def run_python(block, options, work):
    script = work / "example.py"
    script.write_text(python_program(block))
    checked_output(block, run([options.python, str(script)], cwd=work))


# --- JavaScript --------------------------------------------------------------------------

JS_LITERAL = re.compile(r"^(0[xX][0-9a-fA-F]+n|-?\d+n?|\"[^\"]*\"|'[^']*'|true|false|null)"
                        r"(?=$|[\s,;:])")
JS_PRELUDE = '''
const _hash2Mark = (line) => process.stdout.write(`\\x1e${line}\\x1e\\n`);
const _hash2Value = (got, want, line, source) => {
  if (got !== want) throw new Error(`line ${line}: ${source} is ${got}, the comment says ${want}`);
  _hash2Mark(line);
};
'''


def js_program(block):
    """The block with a check after each statement whose comment states a value."""
    lines = block.code.splitlines()
    parts = c_lines(block.code)
    out = []
    start = 0  # where in out the current statement began
    for index, (line, (code, comment)) in enumerate(zip(lines, parts)):
        number = block.line + 1 + index
        stripped = code.strip()
        if comment is None or not (HEX_WORD.search(comment) or JS_LITERAL.match(comment.strip())):
            out.append(line)
            if not stripped or stripped.endswith((";", "{", "}")):
                start = len(out)
            continue
        following = next((c.strip() for c, _ in parts[index + 1:] if c.strip()), "")
        if not stripped or (not stripped.endswith(";") and
                            re.match(r"^(?:[.?:+\-*/%,)\]]|=[^=>])", following)):
            raise Failure(f"line {number}: {comment.strip()!r} is stated beside code that "
                          "ends no statement")
        head = [c for c, _ in parts[index - (len(out) - start):index]]
        statement = " ".join(c.strip() for c in head + [stripped]).rstrip(";").strip()
        indent = line[: len(line) - len(line.lstrip())]
        if re.match(r"^console\.log\s*\(", statement):
            out.append(line)
            out.append(f"{indent}_hash2Mark({number});")
            block.checks[number] = ("printed", comment)
            start = len(out)
            continue
        values = stated_values(comment, JS_LITERAL)
        if len(values) != 1:
            raise Failure(f"line {number}: {comment.strip()!r} states {len(values)} values "
                          "for one statement")
        declared = re.match(r"^(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=", statement)
        target = declared.group(1) if declared else None
        if re.match(r"^(?:import|export|const|let|var|return|if|for|while)\b", statement) \
                and not target:
            raise Failure(f"line {number}: {comment.strip()!r} is stated beside a statement "
                          "that gives no value")
        target = target or top_level_assignment(statement + ";")
        block.checks[number] = ("value", comment)
        if target:
            out.append(line)
            out.append(f"{indent}_hash2Value({target}, {values[0]}, {number}, {target!r});")
        else:
            del out[start:]
            body = "\n".join(head + [code.rstrip().rstrip(";")])
            out.append(f"{indent}{{ const _hash2Got = ({body.strip()});")
            out.append(f"{indent}  _hash2Value(_hash2Got, {values[0]}, {number}, "
                       f"{statement!r}); }}")
        start = len(out)
    return JS_PRELUDE + "\n".join(out) + "\n"


def run_js(block, options, work):
    # The checks go after the imports, which an ES module hoists anyway.
    program = js_program(block)
    checked_output(block, run([options.node, "--input-type=module", "-e", program],
                              cwd=options.js_dir))


# --- Shell sessions ----------------------------------------------------------------------

def run_prompts(block, options, work):
    env = dict(os.environ, PATH=f"{Path(options.wordhash_dir).resolve()}:{os.environ['PATH']}")
    sessions = []
    for number, line in enumerate(block.code.splitlines(), block.line + 1):
        if line.startswith("$ "):
            sessions.append([number, line[2:], [], 0])
        elif not sessions:
            raise Failure(f"line {number}: {line!r} is shown before any command")
        elif EXIT_STATUS.match(line):
            sessions[-1][3] = int(EXIT_STATUS.match(line).group(1))
        else:
            sessions[-1][2].append(line)
    for number, command, shown, status in sessions:
        result = subprocess.run(["bash", "-c", command], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, env=env, cwd=work)
        got = result.stdout.splitlines()
        if got != shown:
            raise Failure(f"line {number}: $ {command}\nshows {got}, the page shows {shown}")
        if result.returncode != status:
            raise Failure(f"line {number}: $ {command}\nexited with {result.returncode}, the "
                          f"page says {status}")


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


# --- Driving -----------------------------------------------------------------------------

KINDS = {"c": run_native, "cpp": run_native, "python": run_python, "js": run_js,
         "sh": run_prompts, "sh-copy": run_in_copy}


def kind_of(block):
    if block.marker and block.marker.startswith("skip"):
        return "skip"
    language = ALIASES.get(block.language, block.language)
    if not language:
        if any(l.startswith("$ ") for l in block.code.splitlines()):
            return "sh"
        # Output with values in it, shown with nothing that makes it: unchecked.
        return "unmarked" if HEX_WORD.search(block.code) else "text"
    block.language = language
    if language == "sh":
        if block.marker == "run in a copy of the tree":
            return "sh-copy"
        if any(l.startswith("$ ") for l in block.code.splitlines()):
            return "sh"
        return "unmarked"
    return language if language in KINDS else "unmarked"


def check_block(block, options, only):
    """Runs one block: ('ok' | 'FAIL' | 'skip' | 'not here' | 'text', message)."""
    kind = kind_of(block)
    if kind == "text":
        return "text", ""
    if kind == "skip":
        reason = block.marker[len("skip"):].strip()
        return ("skip", reason) if reason else ("FAIL", "a skipped block must say why")
    if kind == "unmarked":
        return "FAIL", "neither runnable nor marked <!-- example: skip REASON -->"
    if kind not in only:
        return "not here", f"{kind} blocks run in another test"
    with tempfile.TemporaryDirectory(prefix="hash2-example-") as work:
        try:
            KINDS[kind](block, options, Path(work))
            return "ok", ""
        except Failure as failure:
            return "FAIL", str(failure)


def parser():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("pages", nargs="*")
    p.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2])
    p.add_argument("--cc", default="cc")
    p.add_argument("--cxx", default="c++")
    p.add_argument("--cflags", default="")
    p.add_argument("--library")
    p.add_argument("--include")
    p.add_argument("--wordhash-dir")
    p.add_argument("--python", default=sys.executable)
    p.add_argument("--node")
    p.add_argument("--js-dir")
    p.add_argument("--only", default="c,cpp,python,js,sh,sh-copy")
    return p


def main():
    options = parser().parse_args()
    only = set(options.only.split(","))
    failures = ran = 0
    for page in options.pages:
        for block in blocks_of(page):
            status, message = check_block(block, options, only)
            if status == "text":
                continue
            ran += status == "ok"
            failures += status == "FAIL"
            print(f"{status:4} {block.where()}" + (f": {message}" if message else ""))
    if failures:
        sys.exit(f"{failures} examples failed")
    if not ran:
        sys.exit(f"no example of the kinds {options.only} was run")


if __name__ == "__main__":
    main()
