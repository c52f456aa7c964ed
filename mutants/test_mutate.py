"""Tests of the mutant finder: what it masks, what each operator plants,
and what it must leave alone."""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from mutate import find_mutants, mask  # noqa: E402

FIXTURE = '''#include <vector>
#define LIMIT(x) ((x) < 3 && (x) > 1)
namespace demo {
// if (a == b) return 1;
class Box {
 public:
  Box(int size);
  bool Fits(int n) const;
};
static_assert(sizeof(int) == 4, "int < 5 && > 3");
int Count(const std::vector<int>& values, int limit) {
  int count = 0;
  for (int value : values) {
    if (value < limit && value != 7) ++count;  /* a == b */
  }
  Log("a <= b || c");
  Flush();
  return count;
}
bool Ready() { return true; }
std::string Name() { return "box"; }
std::string Line() {
  return "a"
         "b";
}
}  // namespace demo
'''


def mutants_of(text):
    return find_mutants("src/demo.cpp", text)


def planted(text):
    """(operator, line, original, replacement) of every mutant."""
    return {(m.operator, m.line, m.original.strip(), m.replacement.strip()) for m in mutants_of(text)}


class MaskTest(unittest.TestCase):
    def test_only_code_is_left(self):
        masked = mask(FIXTURE)
        self.assertEqual(len(masked), len(FIXTURE))
        self.assertEqual(masked.count("\n"), FIXTURE.count("\n"))
        for hidden in ("#include", "LIMIT", "if (a == b)", "a <= b", "a == b", "static_assert", "int < 5"):
            self.assertNotIn(hidden, masked, hidden)
        self.assertIn("value < limit && value != 7", masked)

    def test_raw_strings_character_literals_and_digit_separators(self):
        text = 'auto s = R"x(a == ")" b)x"; char c = \'"\'; int n = 1\'000 == k;\n'
        masked = mask(text)
        self.assertNotIn("a ==", masked)
        self.assertNotIn('"', masked)
        self.assertIn("1'000 == k", masked)


class OperatorTest(unittest.TestCase):
    def test_each_operator_plants_its_fault_in_code(self):
        found = planted(FIXTURE)
        expected = {
            ("comparison", 14, "<", ">="),
            ("comparison", 14, "!=", "=="),
            ("boundary", 14, "<", "<="),
            ("logical", 14, "&&", "||"),
            ("negation", 14, "value < limit && value != 7", "!(value < limit && value != 7)"),
            ("constant", 12, "0", "1"),
            ("constant", 14, "7", "8"),
            ("constant", 20, "true", "false"),
            ("call", 16, 'Log("a <= b || c");', ""),
            ("call", 17, "Flush();", ""),
            ("return", 18, "count", "{}"),
            ("return", 20, "true", "{}"),
            ("return", 21, '"box"', "{}"),
        }
        self.assertEqual(found, expected)

    def test_declarations_templates_and_masked_text_are_left_alone(self):
        lines = {line for _, line, _, _ in planted(FIXTURE)}
        # The macro, the comment, the declarations of Box, the static_assert
        # and the template argument list of line 11.
        for untouched in (2, 4, 7, 8, 10, 11):
            self.assertNotIn(untouched, lines)

    def test_applying_a_mutant_changes_only_its_span(self):
        for mutant in mutants_of(FIXTURE):
            after = mutant.apply(FIXTURE)
            self.assertEqual(after[: mutant.start], FIXTURE[: mutant.start])
            self.assertEqual(after[mutant.start + len(mutant.replacement):], FIXTURE[mutant.end:])

    def test_only_the_lines_asked_for(self):
        self.assertEqual({m.line for m in find_mutants("src/demo.cpp", FIXTURE, {17, 18})}, {17, 18})


class IdentTest(unittest.TestCase):
    def test_idents_are_unique_and_follow_the_line_not_its_number(self):
        before = mutants_of(FIXTURE)
        self.assertEqual(len({m.ident for m in before}), len(before))
        moved = mutants_of("// a new first line\n" + FIXTURE)
        self.assertEqual({m.ident for m in before}, {m.ident for m in moved})

    def test_identical_lines_get_different_idents(self):
        text = "void F() {\n  Flush();\n  Flush();\n}\n"
        calls = [m for m in mutants_of(text) if m.operator == "call"]
        self.assertEqual(len(calls), 2)
        self.assertNotEqual(calls[0].ident, calls[1].ident)


if __name__ == "__main__":
    unittest.main()
