"""Tests of the campaign's choice of mutants (the seeded draw and --only),
of how it tells a mutant that compiled to the same code, of which tests
it runs last, of the check that the tests that killed run unmutated, of
what the sanitized tree builds, of the results kept as each mutant is
judged, and of a campaign interrupted in each of its phases."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from campaign import (BUILD_ERROR, KILLED, SURVIVED, CampaignError, Outcome, Worker,  # noqa: E402
                      _build_failure, _digest, _exactly, _first_failure, _objects_by_source, _slow_tests,
                      _targets_run_by)
from mutants import Results, choose, given, read_results, stop_on_signals, write_report  # noqa: E402
from mutate import find_mutants  # noqa: E402

# Forty lines of one comparison each: plenty of mutants to draw from.
TEXT = "".join(f"bool F{k}(int n) {{ return n < {k}; }}\n" for k in range(40))


def idents(mutants):
    return [m.ident for m in mutants]


class ChooseTest(unittest.TestCase):
    def setUp(self):
        self.mutants = find_mutants("src/demo.cpp", TEXT)

    def test_the_draw_follows_the_seed_alone(self):
        drawn = choose(self.mutants, 10, 7)
        self.assertEqual(len(drawn), 10)
        self.assertEqual(idents(drawn), idents(choose(list(reversed(self.mutants)), 10, 7)))
        self.assertNotEqual(set(idents(drawn)), set(idents(choose(self.mutants, 10, 8))))

    def test_an_edit_elsewhere_leaves_the_rest_of_the_draw(self):
        drawn = choose(self.mutants, 10, 7)
        # Removing a mutant the draw did not take changes nothing; removing
        # one it took lets one other in.
        untaken = next(m for m in self.mutants if m not in drawn)
        self.assertEqual(idents(choose([m for m in self.mutants if m != untaken], 10, 7)), idents(drawn))
        taken = drawn[3]
        redrawn = choose([m for m in self.mutants if m != taken], 10, 7)
        self.assertEqual(len(set(idents(redrawn)) & set(idents(drawn))), 9)

    def test_a_sample_as_large_as_all_takes_all(self):
        self.assertEqual(len(choose(self.mutants, 10**6, 7)), len(self.mutants))
        self.assertEqual(len(choose(self.mutants, None, 7)), len(self.mutants))


class GivenTest(unittest.TestCase):
    def test_only_the_idents_named(self):
        mutants = find_mutants("src/demo.cpp", TEXT)
        wanted = [mutants[5].ident, mutants[2].ident]
        self.assertEqual(idents(given(mutants, wanted)), [mutants[2].ident, mutants[5].ident])

    def test_an_unknown_ident_is_an_error(self):
        with self.assertRaisesRegex(ValueError, "0123456789"):
            given(find_mutants("src/demo.cpp", TEXT), ["0123456789"])


class SameCodeTest(unittest.TestCase):
    def test_the_objects_of_each_source_file_from_the_compilation_database(self):
        with tempfile.TemporaryDirectory() as scratch:
            source, build = Path(scratch) / "source", Path(scratch) / "build"
            build.mkdir()
            commands = [
                {"directory": str(build / "src"), "file": str(source / "src/a.cpp"),
                 "command": "c++ -O2 -o CMakeFiles/core.dir/a.cpp.o -c " + str(source / "src/a.cpp")},
                {"directory": str(build / "fuzz"), "file": str(source / "src/a.cpp"),
                 "command": "c++ -o CMakeFiles/replay.dir/a.cpp.o -c " + str(source / "src/a.cpp")},
                {"directory": str(build), "file": "/usr/src/gtest/gtest-all.cc",
                 "command": "c++ -o gtest.o -c /usr/src/gtest/gtest-all.cc"},
            ]
            (build / "compile_commands.json").write_text(json.dumps(commands))
            self.assertEqual(_objects_by_source(build, source), {"src/a.cpp": [
                build / "src/CMakeFiles/core.dir/a.cpp.o", build / "fuzz/CMakeFiles/replay.dir/a.cpp.o"]})

    def test_the_digest_follows_every_object(self):
        with tempfile.TemporaryDirectory() as scratch:
            first, second = Path(scratch) / "1.o", Path(scratch) / "2.o"
            first.write_bytes(b"code")
            second.write_bytes(b"more code")
            before = _digest([first, second])
            self.assertEqual(_digest([first, second]), before)
            second.write_bytes(b"other code")
            self.assertNotEqual(_digest([first, second]), before)
            second.unlink()
            self.assertNotEqual(_digest([first, second]), before)


class SlowTestsTest(unittest.TestCase):
    def test_the_tests_that_took_long_as_ctest_kept_their_times(self):
        with tempfile.TemporaryDirectory() as scratch:
            build = Path(scratch)
            self.assertEqual(_slow_tests(build), [])
            (build / "Testing" / "Temporary").mkdir(parents=True)
            (build / "Testing" / "Temporary" / "CTestCostData.txt").write_text(
                "Quick.One 3 0.2\nSlow.Two 2 30.5\nlive.edge 1 5\n---\nSlow.Failed\n")
            self.assertEqual(_slow_tests(build), ["Slow.Two", "live.edge"])


class FirstFailureTest(unittest.TestCase):
    def test_the_first_test_that_failed_not_one_disabled(self):
        log = ("  1/4 Test  #3: Quick.Passes ....................   Passed    0.01 sec\n"
               "  2/4 Test  #9: Off.ByDesign ....................***Not Run (Disabled)   0.00 sec\n"
               "  3/4 Test  #5: Sure.Fails ......................***Failed    0.02 sec\n"
               "  4/4 Test  #6: Slow.Hangs ......................***Timeout 120.01 sec\n")
        self.assertEqual(_first_failure(log), ("Sure.Fails", "Failed"))
        self.assertEqual(_first_failure(log.split("\n", 3)[3]), ("Slow.Hangs", "Timeout"))
        self.assertEqual(_first_failure(
            "Test #2: Dies .....Subprocess aborted***Exception:   0.1 sec\n"), ("Dies", "Exception"))
        self.assertIsNone(_first_failure(log.split("\n", 2)[0]))


class BuildFailureTest(unittest.TestCase):
    """A mutant that compiles and links but makes a program fail that the
    build runs is killed; one the compiler or the linker refuses did not
    build."""

    def test_who_failed_the_build(self):
        make = "gmake[1]: *** [CMakeFiles/Makefile2:85: CMakeFiles/{0}.dir/all] Error 2\n" \
               "gmake: *** [Makefile:91: all] Error 2\n"
        cases = (
            ("[100%] Generating doc/page.1\ngen: cannot write the page\n"
             "gmake[2]: *** [doc/CMakeFiles/page.dir/build.make:73: doc/page.1] Error 1\n" + make.format("page"),
             (KILLED, "a program the build runs failed making doc/page.1")),
            ("/s/bad.cpp:1:22: error: expected primary-expression before ';' token\n"
             "gmake[2]: *** [CMakeFiles/gen.dir/build.make:90: CMakeFiles/gen.dir/bad.cpp.o] Error 1\n"
             + make.format("gen"),
             (BUILD_ERROR, "/s/bad.cpp:1:22: error: expected primary-expression before ';' token")),
            ("bad.cpp:(.text+0x5): undefined reference to `f()'\ncollect2: error: ld returned 1 exit status\n"
             "gmake[2]: *** [tools/CMakeFiles/gen.dir/build.make:97: tools/gen] Error 1\n" + make.format("gen"),
             (BUILD_ERROR, "collect2: error: ld returned 1 exit status")),
            ("CMake Error at /usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake:112 (message):\n"
             "  Error running test executable.\n",
             (KILLED, "listing the tests of a test program")),
        )
        for log, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(_build_failure(log, {"tools/gen", "doc/page"}), expected)


class ConfirmTest(unittest.TestCase):
    """A kill counts only when the test that made it passes unmutated."""

    def test_a_kill_by_a_test_that_fails_unmutated_ends_the_campaign(self):
        with tempfile.TemporaryDirectory() as scratch:
            home = Path(scratch)
            worker = Worker(home, home, jobs=1, build_type="Release", test_timeout=60, sanitized=False)
            worker.source.mkdir()
            (worker.source / "CMakeLists.txt").write_text(
                "cmake_minimum_required(VERSION 3.25)\nproject(t NONE)\nenable_testing()\n"
                "add_test(NAME Passes.Unmutated COMMAND true)\n"
                "add_test(NAME Passes.UnmutatedToo COMMAND true)\n"
                "add_test(NAME Fails.Unmutated COMMAND false)\n")
            worker._configure(worker.build, "Release")
            worker.kills = {worker.build: {"Passes.Unmutated", "Passes.UnmutatedToo"}}
            worker.confirm()
            worker.kills[worker.build].add("Fails.Unmutated")
            with self.assertRaisesRegex(CampaignError, "fails Fails.Unmutated"):
                worker.confirm()

    def test_a_pattern_of_exactly_the_names(self):
        pattern = re.compile(_exactly({"A.b", "Faults/C.d/e_in_f"}))
        for name in ("A.b", "Faults/C.d/e_in_f"):
            self.assertTrue(pattern.fullmatch(name), name)
        for name in ("Axb", "A.bc", "xA.b", "Faults/C.d/e_in_f_g"):
            self.assertFalse(pattern.search(name), name)


# A project whose sanitized tests (label deze) run runner, which names tool
# by a path built in, and a command that finds helper in its environment;
# unused runs only in a plain test, tool_docs in none.
SMALL_CMAKE_LISTS = """cmake_minimum_required(VERSION 3.25)
project(small CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
enable_testing()
foreach(name runner tool tool_docs helper unused)
  add_executable(${name} src/${name}.cpp)
endforeach()
target_compile_definitions(runner PRIVATE "TOOL=\\"$<TARGET_FILE:tool>\\"")
add_test(NAME runner.test COMMAND runner)
add_test(NAME helper.test COMMAND ${CMAKE_COMMAND} -E true)
set_tests_properties(helper.test PROPERTIES ENVIRONMENT "HELPER=$<TARGET_FILE:helper>")
set_tests_properties(runner.test helper.test PROPERTIES LABELS deze)
add_test(NAME unused.test COMMAND unused)
set_tests_properties(unused.test PROPERTIES LABELS live)
"""
# What runner prints no test checks: its mutants survive.
RUNNER = "#include <cstdio>\nint main() { volatile int n = 1; std::printf(\"%d\\n\", n < 0); }\n"


class SanitizedTargetsTest(unittest.TestCase):
    """A survivor's sanitized tree builds what the sanitized tests run, and
    what those programs run in turn: not the whole project."""

    def test_a_survivor_builds_the_programs_of_the_sanitized_tests_alone(self):
        with tempfile.TemporaryDirectory() as scratch:
            home = Path(scratch)
            worker = Worker(home, home, jobs=1, build_type="Release", test_timeout=60, sanitized=True)
            (worker.source / "src").mkdir(parents=True)
            (worker.source / "CMakeLists.txt").write_text(SMALL_CMAKE_LISTS)
            for name in ("tool", "tool_docs", "helper", "unused"):
                (worker.source / "src" / f"{name}.cpp").write_text("int main() {}\n")
            (worker.source / "src" / "runner.cpp").write_text(RUNNER)
            # The worker's root is its own copy: the mutant is checked against it.
            worker.root = worker.source
            worker.prepare()
            mutant = next(m for m in find_mutants("src/runner.cpp", RUNNER) if m.operator == "comparison")
            outcome = worker.judge(mutant)
            self.assertEqual((outcome.verdict, outcome.detail), (SURVIVED, ""))
            built = {name for name in ("runner", "tool", "tool_docs", "helper", "unused")
                     if (worker.sanitized_build / name).exists()}
            self.assertEqual(built, {"runner", "tool", "helper"})

    def test_everything_when_a_test_runs_a_program_not_built(self):
        model = {"runner": {"artifacts": ["/b/runner"], "dependencies": [], "defines": []}}
        self.assertEqual(_targets_run_by([{"name": "a", "command": ["/b/runner"]}], model), ["runner"])
        # ctest names no command for a program that does not exist.
        self.assertEqual(_targets_run_by([{"name": "a", "command": ["/b/runner"]}, {"name": "b"}], model), [])


class ResultsTest(unittest.TestCase):
    """A campaign stopped halfway keeps what it judged, and reports it."""

    HEAD = {"date": "2026-12-19", "started": 1000, "paths": ["src"], "draw": "seed 7", "found": 40,
            "chosen": 4, "to_run": 3, "build_type": "Release", "sanitized": True, "workers": 1, "jobs": 1,
            "command": "./dev mutants --sample 4 --seed 7 src",
            "equivalent": [{"ident": "0123456789", "path": "src/demo.cpp", "operator": "constant"}]}

    def test_each_verdict_is_in_the_file_as_it_is_judged_and_a_partial_file_reports(self):
        mutants = find_mutants("src/demo.cpp", TEXT)
        with tempfile.TemporaryDirectory() as scratch:
            out = Path(scratch)
            results = Results(out / "results.jsonl", self.HEAD, {"src/demo.cpp": TEXT})
            results.add(Outcome(mutants[0], KILLED, 30.0, "Demo.Test"))
            self.assertEqual([e["verdict"] for e in read_results(results.path)[1]], [KILLED])
            results.add(Outcome(mutants[1], SURVIVED, 50.0))
            # The campaign killed while it wrote the next line.
            with results.path.open("a") as file:
                file.write('{"ident": "abc')
            head, entries = read_results(results.path)
            self.assertEqual(head, self.HEAD)
            self.assertEqual([e["ident"] for e in entries], [mutants[0].ident, mutants[1].ident])
            report = write_report(out, head, entries)
            text = report.path.read_text()
            self.assertIn("Judged: 2 of the 3 to run (**the campaign was stopped before the end**)", text)
            self.assertIn("**Score: 50.0 %**", text)
            self.assertIn(f"### {mutants[1].ident} src/demo.cpp:{mutants[1].line}", text)
            self.assertIn("+" + mutants[1].apply(TEXT).splitlines()[mutants[1].line - 1], text)
            self.assertIn("1 listed as equivalent", report.summary)
            self.assertTrue(report.summary.startswith("mutants: 2 of 3 judged; score 50.0 %"))

    def test_a_cut_line_before_the_last_is_an_error(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "results.jsonl"
            path.write_text(json.dumps({"campaign": self.HEAD}) + '\n{"ident"\n{}\n')
            with self.assertRaisesRegex(ValueError, "results.jsonl:2"):
                read_results(path)



class SignalsTest(unittest.TestCase):
    """A termination request, and an interrupt that the shell had ignored
    (a campaign started in the background), stop the campaign as Ctrl-C does."""

    def setUp(self):
        saved = {number: signal.getsignal(number) for number in (signal.SIGINT, signal.SIGTERM)}
        self.addCleanup(lambda: [signal.signal(number, handler) for number, handler in saved.items()])

    def test_both_raise_keyboard_interrupt(self):
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        stop_on_signals()
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.assertRaises(KeyboardInterrupt, msg=signal.Signals(number).name):
                os.kill(os.getpid(), number)


# A project whose build and test stand still in one phase of a campaign,
# named by BLOCK_AT, until they are ended: STARTED names the file they
# write their pid to when they got there. The build makes the file `made`
# again whenever the source changes, and stands still halfway through it.
FAKE_CMAKE_LISTS = """cmake_minimum_required(VERSION 3.25)
project(fake NONE)
enable_testing()
file(WRITE ${CMAKE_BINARY_DIR}/compile_commands.json "[]")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/made DEPENDS ${CMAKE_SOURCE_DIR}/src/demo.cpp
  COMMAND sh ${CMAKE_SOURCE_DIR}/step.sh build ${CMAKE_BUILD_TYPE} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/made)
add_custom_target(fake ALL DEPENDS ${CMAKE_BINARY_DIR}/made)
add_test(NAME fake.test COMMAND sh ${CMAKE_SOURCE_DIR}/step.sh test ${CMAKE_BUILD_TYPE} ${CMAKE_SOURCE_DIR})
set_tests_properties(fake.test PROPERTIES LABELS deze)
"""
# The test fails on a mutant only where the blocking test is the
# confirmation of a kill; elsewhere the mutant survives into the
# sanitized judgement.
FAKE_STEP = """kind=$1 type=$2 source=$3 made=$4
if cmp -s "$source/src/demo.cpp" "$source/src/demo.original"; then state=unmutated; else state=mutated; fi
case "$kind $type $state" in
  "build Asan "*) phase=sanitized ;;
  "build "*" unmutated") phase=prepare ;;
  "build "*" mutated") phase=build ;;
  "test Asan "*) phase=sanitized-test ;;
  "test "*" mutated") phase=test ;;
  *) phase=confirm ;;
esac
if [ "$phase" = "$BLOCK_AT" ]; then
  [ "$kind" = build ] && echo half > "$made"
  echo $$ > "$STARTED.part" && mv "$STARTED.part" "$STARTED"
  exec sleep 1000000
fi
[ "$kind" = build ] && echo whole > "$made"
[ "$phase" = test ] && [ "$BLOCK_AT" = confirm ] && exit 1
exit 0
"""
DEMO = "bool Demo(int n) { return n < 1; }\n"


class InterruptTest(unittest.TestCase):
    """An interrupt ends at once whatever the workers have running, in any
    phase of the campaign: the files are restored, what was judged is
    reported, and the campaign exits with the interrupt's status."""

    PHASES = (  # (phase, signal, mutants judged before it)
        ("prepare", signal.SIGINT, 0),
        ("build", signal.SIGTERM, 0),
        ("test", signal.SIGINT, 0),
        ("sanitized", signal.SIGINT, 0),
        ("confirm", signal.SIGTERM, 1),
    )

    def make_project(self, root: Path) -> None:
        (root / "mutants").mkdir()
        for name in ("mutants.py", "campaign.py", "mutate.py"):
            shutil.copy(Path(__file__).resolve().parent / name, root / "mutants" / name)
        (root / "mutants" / "equivalent.txt").write_text("")
        (root / "CMakeLists.txt").write_text(FAKE_CMAKE_LISTS)
        (root / "step.sh").write_text(FAKE_STEP)
        (root / "src").mkdir()
        (root / "src" / "demo.cpp").write_text(DEMO)
        (root / "src" / "demo.original").write_text(DEMO)
        subprocess.run(["git", "init", "-q", str(root)], check=True)

    def test_every_phase(self):
        for phase, number, judged in self.PHASES:
            with self.subTest(phase=phase), tempfile.TemporaryDirectory() as scratch:
                self.interrupt(Path(scratch), phase, number, judged)

    def interrupt(self, root: Path, phase: str, number: int, judged: int) -> None:
        self.make_project(root)
        started, out = root / "started", root / "out"
        environment = dict(os.environ, BLOCK_AT=phase, STARTED=str(started))
        campaign = subprocess.Popen(
            [sys.executable, str(root / "mutants" / "mutants.py"), "src", "--sample", "1", "--seed", "1",
             "--workers", "1", "--jobs", "1", "--out", str(out)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment, start_new_session=True)
        self.addCleanup(_kill_group, campaign.pid)
        self.addCleanup(campaign.wait)
        # A bound for a campaign that never gets there, not a wait.
        deadline = time.monotonic() + 600
        while not started.exists():
            if campaign.poll() is not None:
                self.fail(f"the campaign ended before the {phase} phase blocked: "
                          f"{campaign.communicate()[1].decode()}")
            self.assertLess(time.monotonic(), deadline, f"the campaign never reached its {phase}")
            time.sleep(0.05)
        blocked = int(started.read_text())
        self.addCleanup(_kill_group, os.getpgid(blocked))
        campaign.send_signal(number)
        try:
            _, errors = campaign.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            self.fail(f"the campaign went on waiting for its {phase} after {number.name}")
        errors = errors.decode()
        self.assertFalse(_alive(blocked), f"the blocked {phase} still runs")
        self.assertEqual((out / "worker-0" / "source" / "src" / "demo.cpp").read_text(), DEMO)
        # Newer than the source, it would pass for built in the next campaign.
        self.assertEqual([made for made in out.rglob("made") if made.read_text() != "whole\n"], [],
                         f"the {phase} cut short left a file half made")
        self.assertEqual(campaign.returncode, 128 + number, errors)
        self.assertIn("mutants: interrupted; ended the builds and tests that 1 of 1 worker(s) had running; "
                      "every worker's files were restored", errors)
        self.assertEqual(len(read_results(out / "results.jsonl")[1]), judged)
        self.assertIn(f"Judged: {judged} of the 1 to run", (out / "report.md").read_text())


def _kill_group(group: int) -> None:
    try:
        os.killpg(group, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def _alive(pid: int) -> bool:
    """Whether `pid` runs: a zombie no one reaped yet does not."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    unittest.main()
