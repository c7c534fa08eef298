#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The examples runner against pages that try to fool it and pages it must pass.

    test_run_examples.py [run_examples.py's tool options]

Each case is a small page and the status the runner must give each of its
blocks, in order. Cases of a kind whose tool is not given (--node for js)
are skipped, and say so.
"""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run_examples  # noqa: E402

F = "`" * 3
C_HELLO = """#include <hash2/hash2.h>
#include <stdio.h>

int main(void) {
    uint64_t h = hash2_atonce("hello", 5, 0);  /* 0x2a5f2abd74df73b4 */
    printf("%016llx\\n", (unsigned long long)h);
    return 0;
}
"""
WRONG_SESSION = f"{F}sh\n$ wordhash abc\n0000000000000000\n{F}\n"
PY_STAND_IN = "def atonce64(data):\n    return 0x2a5f2abd74df73b4\n\n"
JS_STAND_IN = "const atonce64 = (data) => 0x2a5f2abd74df73b4n;\n"

# (name, page, the status of each block)
CASES = [
    # Fences as CommonMark reads them.
    ("an info string with attributes", f'{F}c title="x.c"\n{C_HELLO}{F}\n\n{WRONG_SESSION}',
     ["ok", "FAIL"]),
    ("a blank before the language", f"{F} c\n{C_HELLO}{F}\n\n{WRONG_SESSION}", ["ok", "FAIL"]),
    ("tilde fences", f"~~~c\n{C_HELLO}~~~\n\n~~~~sh\n$ wordhash abc\n0000000000000000\n~~~~\n",
     ["ok", "FAIL"]),
    ("a fence inside a list item",
     "- the tool:\n\n  ```sh\n  $ wordhash abc\n  0000000000000000\n  ```\n", ["FAIL"]),
    ("a fence inside a block quote", "> ```sh\n> $ wordhash abc\n> 0000000000000000\n> ```\n",
     ["FAIL"]),
    ("a block with no language that shows commands",
     f"{F}\n$ wordhash abc\n0000000000000000\n{F}\n", ["FAIL"]),
    ("an indented block that shows commands",
     "The tool:\n\n    $ wordhash abc\n    0000000000000000\n", ["FAIL"]),
    ("an indented line continuing a paragraph is text",
     "The tool prints\n    $ wordhash abc\n", []),
    ("a shorter fence inside a longer one is output",
     "````sh\n$ printf '```\\n'\n```\n````\n", ["ok"]),
    ("a language the runner cannot run, unmarked", f"{F}rust\nfn main() {{}}\n{F}\n", ["FAIL"]),
    ("a skip without a reason", f"<!-- example: skip -->\n{F}rust\nfn main() {{}}\n{F}\n",
     ["FAIL"]),
    ("a skip with a reason",
     f"<!-- example: skip needs a Rust toolchain -->\n\n{F}rust\nfn main() {{}}\n{F}\n",
     ["skip"]),
    ("a synopsis with no language is text", f"{F}\nwordhash [ASCII_WORD]\n{F}\n", []),
    ("values shown as text, with no command", f"{F}\n16bae0f716c45f2e\n{F}\n", ["FAIL"]),

    # C and C++: every hex word of a comment.
    ("C: the README's first call", f"{F}c\n{C_HELLO}{F}\n", ["ok"]),
    ("C: both words printed",
     f"{F}c\n#include <hash2/hash2.h>\n#include <stdio.h>\n"
     "uint64_t second;\nuint64_t first = hash2_atonce128(&second, \"abc\", 3, 0);  "
     "/* 0xa62a8987d5be9540 */\nprintf(\"%016llx %016llx\\n\", (unsigned long long)first,\n"
     "       (unsigned long long)second);  /* a62a8987d5be9540 feb7d424570ae06a */\n{F}\n",
     ["ok"]),
    ("C: the second printed word wrong",
     f"{F}c\n#include <hash2/hash2.h>\n#include <stdio.h>\n"
     "uint64_t second;\nuint64_t first = hash2_atonce128(&second, \"abc\", 3, 0);\n"
     "printf(\"%016llx %016llx\\n\", (unsigned long long)first,\n"
     "       (unsigned long long)second);  /* a62a8987d5be9540 0000000000000000 */\n{F}\n",
     ["FAIL"]),
    ("C: a declaration after main's brace, on its line",
     f"{F}c\n#include <hash2/hash2.h>\n"
     "int main(void) { unsigned long long h = hash2_atonce(\"hello\", 5, 0);  "
     "/* 0x2a5f2abd74df73b4 */\n    return h == 0;\n}\n{F}\n", ["ok"]),
    ("C: a wrong value after main's brace, on its line",
     f"{F}c\n#include <hash2/hash2.h>\n"
     "int main(void) { unsigned long long h = hash2_atonce(\"hello\", 5, 0);  "
     "/* 0x0000000000000001 */\n    return h == 0;\n}\n{F}\n", ["FAIL"]),
    ("C: an assignment",
     f"{F}c\n#include <hash2/hash2.h>\nuint64_t h;\n"
     "h = hash2_atonce(\"hello\", 5, 0); /* 0xdeadbeef */\n{F}\n", ["FAIL"]),
    ("C: a two-word type",
     f"{F}c\n#include <hash2/hash2.h>\n"
     "unsigned long long h = hash2_atonce(\"hello\", 5, 0); /* 0xdeadbeef */\n{F}\n", ["FAIL"]),
    ("C: a value in the comment's prose",
     f"{F}c\n#include <hash2/hash2.h>\n"
     "uint64_t h = hash2_atonce(\"hello\", 5, 0); /* the hash, 0xdeadbeef */\n{F}\n", ["FAIL"]),
    ("C: a value beside a statement that prints nothing",
     f"{F}c\n#include <hash2/hash2.h>\n"
     "(void)hash2_atonce(\"hello\", 5, 0);  /* 0x2a5f2abd74df73b4 */\n{F}\n", ["FAIL"]),
    ("C: a value beside no statement",
     f"{F}c\n#include <hash2/hash2.h>\n/* 0x2a5f2abd74df73b4 */\n{F}\n", ["FAIL"]),
    ("C: a check that never runs",
     f"{F}c\n#include <hash2/hash2.h>\nint main(void) {{\n    return 0;\n"
     "    uint64_t h = hash2_atonce(\"hello\", 5, 0);  /* 0xdeadbeef */\n}\n{F}\n", ["FAIL"]),
    ("C++: a declaration with braces, wrong",
     f"{F}cpp\n#include <hash2/hash2.hpp>\n#include <string_view>\n"
     "std::uint64_t h{hash2::atonce(std::string_view(\"hello\"))};  // 0xdeadbeef\n{F}\n",
     ["FAIL"]),
    ("C++: declarations of every shape, right",
     f"{F}cpp\n#include <hash2/hash2.hpp>\n#include <string_view>\n"
     "const std::uint64_t h{hash2::atonce(std::string_view(\"hello\"))};  // 0x2a5f2abd74df73b4\n"
     "auto seeded = hash2::atonce(std::string_view(\"hello\"), hash2::seed{7});  "
     "// 0xb298b7e20edeafe4, seed 7\n"
     "hash2_128 pair = hash2::atonce128(std::string_view(\"abc\"));  "
     "// 0xa62a8987d5be9540 0xfeb7d424570ae06a\n{F}\n", ["ok"]),
    ("C++: a print whose text holds an equals sign",
     f"{F}cpp\n#include <hash2/hash2.hpp>\n#include <iostream>\n#include <string_view>\n"
     "std::cout << \"h = \" << std::hex << hash2::atonce(std::string_view(\"hello\")) << '\\n';"
     "  // h = 2a5f2abd74df73b4\n{F}\n", ["ok"]),

    # Python: what a statement gives or prints.
    ("Python: an assignment", f"{F}python\n{PY_STAND_IN}h = atonce64(b'hello')  # 0xdeadbeef\n{F}\n",
     ["FAIL"]),
    ("Python: print", f"{F}python\n{PY_STAND_IN}print(hex(atonce64(b'hello')))  "
     "# 0x2a5f2abd74df73b4\n{F}\n", ["ok"]),
    ("Python: print, wrong", f"{F}python\nprint(hex(1))  # 0x2\n{F}\n", ["FAIL"]),
    ("Python: print over two lines, the second word wrong",
     f"{F}python\nprint(hex(1),\n      hex(2))  # 0x1 0x3\n{F}\n", ["FAIL"]),
    ("Python: values and prose, right",
     f"{F}python\n{PY_STAND_IN}h = atonce64(b'hello')  # 0x2a5f2abd74df73b4\n"
     "atonce64(b'hello')  # 0x2a5f2abd74df73b4, seed 0\n'%x' % h  # '2a5f2abd74df73b4'\n"
     "for i in range(1):\n    i + 1  # 1\n{F}\n", ["ok"]),
    ("Python: a check that never runs", f"{F}python\nif False:\n    x = 1  # 0x2\n{F}\n",
     ["FAIL"]),
    ("Python: a value in the prose", f"{F}python\n{PY_STAND_IN}atonce64(b'hello')  "
     "# the hash, 0xdeadbeef\n{F}\n", ["FAIL"]),
    ("Python: a bare hex word beside an expression", f"{F}python\n{PY_STAND_IN}"
     "atonce64(b'hello')  # 2a5f2abd74df73b4\n{F}\n", ["FAIL"]),

    # JavaScript.
    ("JavaScript: a declaration", f"{F}js\n{JS_STAND_IN}const h = atonce64(\"hello\"); "
     "// 0xdeadbeefn\n{F}\n", ["FAIL"]),
    ("JavaScript: a statement without a semicolon", f"{F}js\n{JS_STAND_IN}"
     "atonce64(\"hello\")  // 0xdeadbeefn\n{F}\n", ["FAIL"]),
    ("JavaScript: a value in the prose", f"{F}js\n{JS_STAND_IN}"
     "const s = atonce64(\"hello\");  // the hash, 0xdeadbeefn\n{F}\n", ["FAIL"]),
    ("JavaScript: declarations, expressions and logs, right",
     f"{F}js\n{JS_STAND_IN}const h = atonce64(\"hello\"); // 0x2a5f2abd74df73b4n\n"
     "atonce64(\"hello\");  // 0x2a5f2abd74df73b4n, as the tool prints it\n"
     "atonce64(\n  \"hello\");  // 0x2a5f2abd74df73b4n\n"
     "h.toString(16);  // \"2a5f2abd74df73b4\"\n"
     "console.log(h.toString(16));  // 2a5f2abd74df73b4\n{F}\n", ["ok"]),
    ("JavaScript: a check that never runs",
     f"{F}js\nif (false) {{\n  const h = 1n; // 0x2n\n}}\n{F}\n", ["FAIL"]),
    ("JavaScript: a log, wrong", f"{F}js\nconsole.log((1n).toString(16));  // 0x2\n{F}\n",
     ["FAIL"]),

    # Shell sessions: output, standard error and the exit status.
    ("sh: the tool's sessions, right",
     f"{F}sh\n$ wordhash abc\n16bae0f716c45f2e\n$ echo abc | wordhash\n16bae0f716c45f2e\n"
     "$ wordhash a b\nusage: wordhash [ASCII_WORD]\n# exit status 1\n{F}\n", ["ok"]),
    ("sh: a failing command shown with no output", f"{F}sh\n$ wordhash a b\n{F}\n", ["FAIL"]),
    ("sh: standard error left out", f"{F}sh\n$ wordhash a b\n# exit status 1\n{F}\n", ["FAIL"]),
    ("sh: a misspelt command", f"{F}sh\n$ wordhsh abc\n{F}\n", ["FAIL"]),
    ("sh: a command that fails silently", f"{F}sh\n$ false\n{F}\n", ["FAIL"]),
    ("sh: the wrong exit status", f"{F}sh\n$ true\n# exit status 1\n{F}\n", ["FAIL"]),
    ("sh: output before any command", f"{F}sh\n16bae0f716c45f2e\n$ true\n{F}\n", ["FAIL"]),
    ("sh: a wrong value", WRONG_SESSION, ["FAIL"]),
]

# A failure must come from a check, not from a block that does not build or run.
CHECK_FAILURES = ("the comment says", "the page shows", "the page says", "never ran",
                  "no check reaches it", "ends no statement", "before any command",
                  "neither runnable", "must say why")

# Pieces written as plain strings name the fence {F}.
CASES = [(name, page.replace("{F}", F), expected) for name, page, expected in CASES]


class RunnerCases(unittest.TestCase):
    options = None

    def test_cases(self):
        only = {"c", "cpp", "python", "js", "sh", "sh-copy"}
        for name, page, expected in CASES:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as folder:
                    path = Path(folder) / "page.md"
                    path.write_text(page, encoding="utf-8")
                    blocks = list(run_examples.blocks_of(str(path)))
                    if any(b.language in ("js", "javascript") for b in blocks) and \
                            not self.options.node:
                        self.skipTest("no --node: JavaScript cases not run")
                    got = [run_examples.check_block(b, self.options, only) for b in blocks]
                statuses = [status for status, _ in got if status != "text"]
                self.assertEqual(statuses, expected, "\n".join(m for _, m in got if m))
                for status, message in got:
                    if status == "FAIL":
                        self.assertTrue(any(p in message for p in CHECK_FAILURES), message)


if __name__ == "__main__":
    RunnerCases.options = run_examples.parser().parse_args()
    unittest.main(argv=sys.argv[:1], verbosity=2)
