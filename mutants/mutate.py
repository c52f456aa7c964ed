"""Finding the mutants of a C++ source file.

A mutant is one small fault planted in code: a comparison flipped, a
bound moved by one (`<` made `<=`), a condition negated, a call deleted, a
constant changed, a return value defaulted, `&&` and `||` swapped. Only code is mutated: comments, string
and character literals, preprocessor lines and static_assert declarations
are masked before the operators look for their patterns.

The operators read the text as clang-format leaves it (binary operators
between spaces, template brackets without), which is what tells a
comparison from a template argument list without a parser.
"""
from __future__ import annotations

import dataclasses
import hashlib
import re

OPERATORS = ("comparison", "boundary", "logical", "negation", "call", "constant", "return")


@dataclasses.dataclass(frozen=True)
class Mutant:
    path: str  # relative to the project root, with forward slashes
    operator: str
    line: int  # counted from 1
    start: int  # offsets into the file's text
    end: int
    replacement: str
    original: str  # the text that start..end covers
    # Stays the same while the mutated line's text stays the same, so that
    # the list of equivalent mutants survives edits elsewhere in the file.
    ident: str = ""

    def apply(self, text: str) -> str:
        return text[: self.start] + self.replacement + text[self.end :]

    def describe(self) -> str:
        return f"{self.path}:{self.line}: {self.operator}: `{self.original.strip()}` -> `{self.replacement.strip()}`"


def _with_ident(mutant: Mutant, line_text: str, occurrence: int) -> Mutant:
    key = "\0".join(
        [mutant.path, mutant.operator, line_text.strip(), str(occurrence), mutant.original, mutant.replacement]
    )
    return dataclasses.replace(mutant, ident=hashlib.sha1(key.encode()).hexdigest()[:10])


def mask(text: str) -> str:
    """The text with everything that is not code turned into spaces, line
    feeds kept, so that offsets and line numbers stay those of the file."""
    out = list(text)
    n = len(text)
    i = 0
    at_line_start = True  # only white space so far on this line

    def blank(a: int, b: int) -> None:
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            at_line_start = True
            i += 1
            continue
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n and not (text[j] == "\n" and text[j - 1] != "\\"):
                j += 1
            blank(i, j)
            i = j
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(', text[i:])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            j = text.find(close, i + raw.end())
            j = n if j < 0 else j + len(close)
            blank(i, j)
            i = j
            continue
        if c == '"' or (c == "'" and not _is_digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(n, j + 1)
            blank(i, j)
            i = j
            continue
        i += 1
    masked = "".join(out)
    # static_assert declarations: their conditions are checked by the
    # compiler, a mutant there is a build error at best.
    for match in re.finditer(r"\bstatic_assert\s*\(", masked):
        end = _matching_paren(masked, match.end() - 1)
        if end is not None:
            blank(match.start(), end + 1)
    return "".join(out)


def _is_digit_separator(text: str, i: int) -> bool:
    return 0 < i < len(text) - 1 and text[i - 1].isalnum() and text[i + 1].isalnum() and _in_number(text, i)


def _in_number(text: str, i: int) -> bool:
    j = i - 1
    while j >= 0 and (text[j].isalnum() or text[j] in "'."):
        j -= 1
    return text[j + 1].isdigit()


def _matching_paren(text: str, open_index: int) -> int | None:
    depth = 0
    for k in range(open_index, len(text)):
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return None


_COMPARISONS = {" == ": " != ", " != ": " == ", " < ": " >= ", " >= ": " < ", " > ": " <= ", " <= ": " > "}
# A bound one off: what an off-by-one slip writes.
_BOUNDARIES = {" < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > "}
_COMPARISON = re.compile(r" (?:==|!=|<=|>=|<|>) ")
_LOGICAL = re.compile(r" (?:&&|\|\|) ")
_CONDITION = re.compile(r"\b(?:if|while)\s*\(")
_INTEGER = re.compile(r"(?<![\w.'])(\d+)([uUlL]*)(?![\w.'])")
_BOOLEAN = re.compile(r"\b(true|false)\b")
_RETURN = re.compile(r"\breturn ([^;]+);")
_CALL_STATEMENT = re.compile(r"^[ \t]*((?:[A-Za-z_][\w]*(?:::|\.|->))*[A-Za-z_]\w*\s*\(.*\)\s*;)[ \t]*$", re.M)
_NOT_CALLS = {"return", "if", "while", "for", "switch", "sizeof", "throw", "delete", "case", "static_assert", "decltype", "alignof", "noexcept"}


def find_mutants(path: str, text: str, lines: set[int] | None = None) -> list[Mutant]:
    """Every mutant of `text` (the file at `path`), or only those on the
    given line numbers."""
    masked = mask(text)
    line_starts = [0] + [m.end() for m in re.finditer("\n", text)]
    found: list[tuple[Mutant, int]] = []

    def line_of(offset: int) -> int:
        lo, hi = 0, len(line_starts)
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if line_starts[mid] <= offset:
                lo = mid
            else:
                hi = mid
        return lo + 1

    def add(operator: str, start: int, end: int, replacement: str) -> None:
        line = line_of(start)
        if lines is not None and line not in lines:
            return
        if "\n" in text[start:end] and operator != "call":
            return
        found.append((Mutant(path, operator, line, start, end, replacement, text[start:end]), line))

    for m in _COMPARISON.finditer(masked):
        if _looks_like_template(masked, m.start(), m.group()):
            continue
        add("comparison", m.start(), m.end(), _COMPARISONS[m.group()])
        if m.group() in _BOUNDARIES:
            add("boundary", m.start(), m.end(), _BOUNDARIES[m.group()])
    for m in _LOGICAL.finditer(masked):
        add("logical", m.start(), m.end(), " || " if m.group() == " && " else " && ")
    for m in _CONDITION.finditer(masked):
        close = _matching_paren(masked, m.end() - 1)
        if close is None:
            continue
        condition = text[m.end() : close]
        if "\n" in condition or ";" in masked[m.end() : close]:
            continue  # a condition over several lines, or an if with an initialiser
        add("negation", m.end(), close, "!(" + condition + ")")
    for m in _INTEGER.finditer(masked):
        value = int(m.group(1))
        if m.group(1).startswith("0") and len(m.group(1)) > 1:
            continue  # octal, or a zero-padded field
        new = 1 if value == 0 else 0 if value == 1 else value + 1
        add("constant", m.start(1), m.end(1), str(new))
    for m in _BOOLEAN.finditer(masked):
        add("constant", m.start(), m.end(), "false" if m.group() == "true" else "true")
    for m in _RETURN.finditer(masked):
        if "\n" in m.group(1) or text[m.start(1) : m.end(1)].strip() == "{}":
            continue  # over several lines, or defaulted already
        add("return", m.start(1), m.end(1), "{}")
    for m in _CALL_STATEMENT.finditer(masked):
        statement = m.group(1)
        first_word = re.match(r"[A-Za-z_]\w*", statement).group()
        if first_word in _NOT_CALLS or not _balanced(statement):
            continue
        if _is_declaration_or_definition(masked, m.start(1)):
            continue
        add("call", m.start(1), m.end(1), "")

    # Lines of the same text (and mutants of the same kind on one line) are
    # told apart by their order in the file.
    occurrences: dict[tuple, int] = {}
    result = []
    for mutant, line in sorted(found, key=lambda pair: (pair[0].start, pair[0].operator, pair[0].replacement)):
        line_text = text[line_starts[line - 1] : line_starts[line] if line < len(line_starts) else len(text)]
        key = (mutant.operator, line_text.strip(), mutant.original, mutant.replacement)
        occurrences[key] = occurrences.get(key, 0) + 1
        result.append(_with_ident(mutant, line_text, occurrences[key]))
    return result


def _balanced(statement: str) -> bool:
    depth = 0
    for c in statement:
        depth += c == "("
        depth -= c == ")"
        if depth < 0:
            return False
    return depth == 0


def _is_declaration_or_definition(masked: str, start: int) -> bool:
    """A line like `Foo(int x);` at namespace or class level declares, it
    does not call: the previous code character ends a declaration or opens
    a class, and the statement is not inside a function body."""
    depth = 0
    k = start - 1
    while k >= 0:
        c = masked[k]
        if c == "}":
            depth += 1
        elif c == "{":
            if depth == 0:
                # The block that holds the statement: a function body when
                # the code before its brace ends with a parameter list or a
                # qualifier of one, or is a lambda's, loop's or branch's.
                head = masked[max(0, k - 200) : k].rstrip()
                if re.search(r"\b(?:class|struct|namespace|enum|union)\b[^;{}()]*$", head):
                    return True
                return False
            depth -= 1
        k -= 1
    return True  # at file level


def _looks_like_template(masked: str, start: int, token: str) -> bool:
    """` < ` or ` > ` inside an expression is a comparison; the operators
    `<<` and `>>` never match (they are spelt with two characters), nor do
    template brackets, which clang-format writes without spaces."""
    if token not in (" < ", " > "):
        return False
    # `operator<` and friends declare, they do not compare.
    return masked[max(0, start - 8) : start].endswith("operator")
