"""Running mutants: private copies of the project, each with its own build
tree, in which a mutant is planted, built and tested, then taken out again.

The project's own files are never written. Each worker owns a copy of the
source tree that is kept in step with the project by content (unchanged
files keep their times, so a build after a sync is incremental), a build
tree and a scratch directory for the tests' temporary files.
"""
from __future__ import annotations

import dataclasses
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from mutate import Mutant

# Which tests see a file, by where it lies: a mutant of deze is judged by
# the suite's cases run against it and by the tool's own tests; a mutant of
# the suite, by the suite's own tests and by its cases against the real deze.
# The fuzz corpus replays parsers of both. The third column: the tests that
# `./dev test` runs again under AddressSanitizer and UndefinedBehaviorSanitizer,
# which judge a mutant that survived the plain build once more, so that a
# read past an end counts as seen where those tests would see it.
TESTS_THAT_SEE = (
    ("src/", "^(live|deze|fuzz)$", "^(deze|fuzz)$"),
    ("tests/razada_zeze/", "^(live|cases|faults|harness|frame|fuzz)$", "^(harness|frame|fuzz)$"),
)
SANITIZED_BUILD_TYPE = "Asan"

KILLED = "killed"
TIMED_OUT = "timed out"
SURVIVED = "survived"
BUILD_ERROR = "build error"
# The mutated file compiled to the very same object code: no test of this
# build can tell the mutant from the program (a branch for another
# platform, a bound the compiler folds the same way).
SAME_CODE = "same object code"


def labels_for(path: str, sanitized: bool = False) -> str:
    for prefix, labels, sanitized_labels in TESTS_THAT_SEE:
        if path.startswith(prefix):
            return sanitized_labels if sanitized else labels
    raise ValueError(f"no tests are known to see {path}: mutate files under " +
                     ", ".join(prefix for prefix, _, _ in TESTS_THAT_SEE))


@dataclasses.dataclass
class Outcome:
    mutant: Mutant
    verdict: str
    seconds: float
    detail: str = ""  # the test that failed, or the build's last error line


class CampaignError(RuntimeError):
    pass


class Interrupted(Exception):
    """The worker was cancelled: what it had running was ended, so no
    verdict can come of it."""


class Worker:
    def __init__(self, root: Path, home: Path, jobs: int, build_type: str, test_timeout: int,
                 sanitized: bool):
        self.root = root
        self.source = home / "source"
        self.build = home / "build"
        # A second build tree for the sanitized judgement of survivors.
        self.sanitized_build = home / "build-asan" if sanitized else None
        self.scratch = home / "tmp"
        self.jobs = jobs
        self.build_type = build_type
        self.test_timeout = test_timeout
        # build tree -> the tests that failed there on a mutant, which must
        # pass unmutated for the kills to count.
        self.kills: dict[Path, set[str]] = {}
        # sanitized labels -> the targets their tests need. The sanitized
        # tree builds only these (the union of all judged so far), not the
        # whole project: its tests are a few of the project's.
        self.sanitized_targets: dict[str, list[str]] = {}
        # The copy's file that holds a mutant now, until it is restored and
        # its checksum checked.
        self.planted: Path | None = None
        # cancel() may come from another thread at any time: the child
        # running and the flag change under the lock.
        self._lock = threading.Lock()
        self._running: subprocess.Popen | None = None
        self._cancelled = False

    def cancel(self) -> bool:
        """Ends at once what the worker has running (its whole process
        group) and any it would start: the worker's thread then raises
        Interrupted, restoring its file on the way. Returns whether a build
        or a test was running."""
        with self._lock:
            self._cancelled = True
            if self._running is None:
                return False
            _signal_group(self._running.pid, signal.SIGTERM)
            return True

    def sync(self, files: list[str]) -> None:
        """Makes the copy hold exactly `files` of the project, as they are now."""
        wanted = set(files)
        for path in files:
            source = self.root / path
            copy = self.source / path
            data = source.read_bytes()
            if copy.is_file() and not copy.is_symlink() and copy.read_bytes() == data:
                continue
            copy.parent.mkdir(parents=True, exist_ok=True)
            if copy.is_symlink() or copy.exists():
                copy.unlink()
            copy.write_bytes(data)
            shutil.copymode(source, copy)
        for copy in sorted(self.source.rglob("*"), reverse=True):
            relative = copy.relative_to(self.source).as_posix()
            if copy.is_dir() and not copy.is_symlink():
                if not any(copy.iterdir()):
                    copy.rmdir()
            elif relative not in wanted:
                copy.unlink()

    def prepare(self) -> None:
        """Configures and builds the copy's plain tree, whose objects tell a
        mutant that compiles to the same code. The tests are not run
        unmutated first: instead each test that killed a mutant runs so at
        the end (confirm), which costs the kills alone, not every test."""
        self.scratch.mkdir(parents=True, exist_ok=True)
        # Tests that run a tool as another user need to enter it, as /tmp.
        os.chmod(self.scratch, 0o1777)
        self._configure(self.build, self.build_type)
        ok, log = self._build(self.build)
        if not ok:
            raise CampaignError(f"the unmutated project does not build in {self.build}:\n{log[-3000:]}")
        self.objects = _objects_by_source(self.build, self.source)
        # What a rule that links makes, as make names it on failure.
        self.programs = {Path(path).relative_to(self.build).as_posix()
                         for target in _codemodel(self.build, self._run).values()
                         for path in target["artifacts"] if Path(path).is_relative_to(self.build)}
        self.unmutated_code = {path: _digest(objects) for path, objects in self.objects.items()}

    def confirm(self) -> None:
        """Runs each test that killed a mutant on the unmutated copy: a test
        that fails already would count every mutant killed."""
        for build, names in sorted(self.kills.items()):
            ok, log = self._build(build, self._targets_built_in(build))
            if not ok:
                raise CampaignError(f"the unmutated project does not build in {build}:\n{log[-3000:]}")
            verdict, detail = self._ctest(build, ["-R", _exactly(names)], none_allowed=False)
            if verdict != SURVIVED:
                raise CampaignError(f"the unmutated project fails {detail} in {build} ({verdict}), "
                                    f"so the kills are not counted; the log is "
                                    f"{build / 'Testing/Temporary/LastTest.log'}")

    def _configure(self, build: Path, build_type: str) -> None:
        # The targets, their programs and what they depend on, as CMake's
        # file API answers (see _codemodel).
        query = build / ".cmake" / "api" / "v1" / "query" / "codemodel-v2"
        query.parent.mkdir(parents=True, exist_ok=True)
        query.touch()
        if not (build / "CMakeCache.txt").exists():
            # Debug information only slows the links down here.
            self._run(["cmake", "-S", str(self.source), "-B", str(build),
                       f"-DCMAKE_BUILD_TYPE={build_type}",
                       "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"], timeout=600,
                      what="configuring " + str(build))

    def judge(self, mutant: Mutant) -> Outcome:
        """Plants `mutant`, builds, tests, and takes it out again whatever
        happens; the file's bytes are checked to be the project's again."""
        started = time.monotonic()
        copy = self.source / mutant.path
        original = copy.read_bytes()
        expected = hashlib.sha256((self.root / mutant.path).read_bytes()).hexdigest()
        if hashlib.sha256(original).hexdigest() != expected:
            raise CampaignError(f"{copy} differs from the project's file before a mutant was planted")
        text = original.decode()
        if text[mutant.start : mutant.end] != mutant.original:
            raise CampaignError(f"{mutant.describe()}: the file changed since its mutants were found")
        try:
            self.planted = copy
            copy.write_text(mutant.apply(text))
            ok, log = self._build(self.build)
            if not ok:
                verdict, detail = _build_failure(log, self.programs)
            elif self._same_code(mutant.path):
                verdict, detail = SAME_CODE, ""
            else:
                verdict, detail = self._test(labels_for(mutant.path), self.build)
            if verdict == SURVIVED and self.sanitized_build:
                verdict, detail = self._judge_sanitized(mutant)
        finally:
            copy.write_bytes(original)
            if hashlib.sha256(copy.read_bytes()).hexdigest() != expected:
                raise CampaignError(f"{copy} could not be restored: its checksum differs")
            self.planted = None
        return Outcome(mutant, verdict, time.monotonic() - started, detail)

    def _judge_sanitized(self, mutant: Mutant) -> tuple[str, str]:
        """A survivor of the plain build, built and tested sanitized: KILLED
        when a sanitized test fails, naming it; SURVIVED otherwise."""
        self._configure(self.sanitized_build, SANITIZED_BUILD_TYPE)
        labels = labels_for(mutant.path, sanitized=True)
        first = labels not in self.sanitized_targets
        if first:
            self.sanitized_targets[labels] = self._targets_for(labels)
        ok, log = self._build(self.sanitized_build, self._targets_built_in(self.sanitized_build))
        if not ok:
            verdict, detail = _build_failure(log, self.programs)
            if verdict == KILLED:
                return KILLED, "sanitized: " + detail
            return SURVIVED, "the sanitized build failed: " + detail
        if first:
            self._check_same_tests(labels)
        verdict, detail = self._test(labels, self.sanitized_build)
        if verdict == SURVIVED:
            return SURVIVED, ""
        return (TIMED_OUT if verdict == TIMED_OUT else KILLED), "sanitized: " + detail

    def _same_code(self, path: str) -> bool:
        """Whether every object compiled from `path` is the unmutated one.
        Only a source file is judged so; a header reaches too many."""
        return path.endswith(".cpp") and path in self.objects and \
            _digest(self.objects[path]) == self.unmutated_code[path]

    def _build(self, build: Path, targets: list[str] | None = None) -> tuple[bool, str]:
        """Builds `targets` in `build`, or everything when None."""
        chosen = ["--target", *targets] if targets is not None else []
        status, log = self._run(["cmake", "--build", str(build), *chosen, "-j", str(self.jobs)],
                                timeout=3600, what="building", check=False)
        return status == 0, log

    def _targets_built_in(self, build: Path) -> list[str] | None:
        """What `build` is built for: in the sanitized tree, the targets of
        the labels judged there so far (all of them, when any needs all)."""
        if build != self.sanitized_build:
            return None
        wanted = set()
        for targets in self.sanitized_targets.values():
            if not targets:
                return None
            wanted.update(targets)
        return sorted(wanted)

    def _targets_for(self, labels: str) -> list[str]:
        """The targets that the tests of `labels` need, from the plain
        tree, which is built and so lists every test (gtest's are found by
        running their programs): the programs they run and the programs
        those name at run time. Empty when they run no program of the
        project that CMake knows: then everything is built."""
        return _targets_run_by(self._tests_of(self.build, labels), _codemodel(self.build, self._run))

    def _tests_of(self, build: Path, labels: str) -> list[dict]:
        _, log = self._run(["ctest", "--test-dir", str(build), "-L", labels, "--show-only=json-v1"],
                           timeout=600, what="listing the tests of " + str(build))
        return json.loads(log)["tests"]

    def _check_same_tests(self, labels: str) -> None:
        """A program of the tests of `labels` left out of the sanitized
        tree would leave its tests out of the judgement unseen."""
        plain = {test["name"] for test in self._tests_of(self.build, labels)}
        sanitized = {test["name"] for test in self._tests_of(self.sanitized_build, labels)}
        if plain != sanitized:
            missing = sorted(plain - sanitized)
            raise CampaignError(f"the sanitized tree {self.sanitized_build} lacks {len(missing)} test(s) of "
                                f"{labels} that the plain tree has, e.g. {', '.join(missing[:3])}: "
                                f"the targets built there, {' '.join(self.sanitized_targets[labels])}, "
                                f"do not make their programs")

    def _test(self, labels: str, build: Path) -> tuple[str, str]:
        """SURVIVED when every test of `labels` passed; else KILLED or
        TIMED_OUT with the first test that failed. The tests that took
        long in this tree before run last, on their own: most mutants
        fail a quick test, and end then."""
        slow = _slow_tests(build)
        if not slow:
            verdict, detail = self._ctest(build, ["-L", labels], none_allowed=False)
        else:
            verdict, detail = self._ctest(build, ["-L", labels, "-E", _exactly(slow)], none_allowed=True)
            if verdict == SURVIVED:
                verdict, detail = self._ctest(build, ["-L", labels, "-R", _exactly(slow)],
                                              none_allowed=True)
        # A test's name has no spaces; the other details are sentences.
        if verdict != SURVIVED and " " not in detail:
            self.kills.setdefault(build, set()).add(detail)
        return verdict, detail

    def _ctest(self, build: Path, selection: list[str], none_allowed: bool) -> tuple[str, str]:
        command = ["ctest", "--test-dir", str(build), *selection, "-j", str(self.jobs),
                   "--timeout", str(self.test_timeout), "--stop-on-failure", "--output-on-failure"]
        # A bound on the whole run, for a mutant that hangs ctest itself.
        status, log = self._run(command, timeout=max(1800, 10 * self.test_timeout), what="testing",
                                check=False)
        if status is None:
            return TIMED_OUT, "the test run went past its bound"
        if status == 0:
            if not none_allowed and re.search(r"No tests were found", log):
                raise CampaignError(f"no tests match {' '.join(selection)} in {build}")
            return SURVIVED, ""
        failure = _first_failure(log)
        if failure:
            name, how = failure
            return (TIMED_OUT if how == "Timeout" else KILLED), name
        return KILLED, "ctest ended with status " + str(status)

    def _run(self, command: list[str], timeout: int, what: str, check: bool = True):
        """Runs `command` in a process group of its own, which is ended
        afterwards with whatever the tests left in it. Returns (status,
        output); status None when the bound ran out. Raises Interrupted
        when the worker is cancelled before or while it runs.

        The output goes to a file, not a pipe: a process that left the
        group while holding the pipe would keep the run from ending."""
        environment = {key: value for key, value in os.environ.items() if key != "DEZE_BINARY"}
        environment["TMPDIR"] = str(self.scratch)
        with tempfile.TemporaryFile() as output:
            with self._lock:
                if self._cancelled:
                    raise Interrupted
                process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT,
                                           stdin=subprocess.DEVNULL, env=environment,
                                           start_new_session=True)
                self._running = process
            try:
                status = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                status = None
                _signal_group(process.pid, signal.SIGTERM)
            finally:
                with self._lock:
                    self._running = None
                if status is None or self._cancelled:
                    _wait_for_group(process, END_GRACE_SECONDS)
                _signal_group(process.pid, signal.SIGKILL)
                process.wait()
            if self._cancelled:
                raise Interrupted
            output.seek(0)
            log = output.read().decode(errors="replace")
        if check and status != 0:
            raise CampaignError(f"{what} failed ({' '.join(command)}):\n{log[-3000:]}")
        return status, log


# A test that took this long before runs after the others.
SLOW_TEST_SECONDS = 5.0


def _first_failure(log: str) -> tuple[str, str] | None:
    """(test, how) of the first test that failed in a ctest log: "  3/40 Test
    #7: name ......***Failed", "...Subprocess aborted***Exception:",
    "......***Timeout". A test disabled in the build ("***Not Run
    (Disabled)") did not fail."""
    failed = re.findall(r"Test\s+#\d+: (\S+) \.+[^*\n]*\*{3}(?!Not Run \(Disabled\))(\w+)", log)
    return failed[0] if failed else None


def _exactly(names) -> str:
    """A ctest regular expression that matches just `names`."""
    return "^(" + "|".join(re.sub(r"([][.*+?^$(){}|\\])", r"\\\1", name) for name in sorted(names)) + ")$"


def _slow_tests(build: Path) -> list[str]:
    """The tests whose average time in `build` is long, as ctest keeps it
    ("name runs seconds" a line, until "---")."""
    costs = build / "Testing" / "Temporary" / "CTestCostData.txt"
    slow = []
    if costs.is_file():
        for line in costs.read_text().splitlines():
            if line == "---":
                break
            parts = line.rsplit(" ", 2)
            if len(parts) == 3 and float(parts[2]) >= SLOW_TEST_SECONDS:
                slow.append(parts[0])
    return sorted(slow)


def _codemodel(build: Path, run) -> dict[str, dict]:
    """target -> {"artifacts": absolute paths, "dependencies": targets,
    "defines": compile definitions}, from the reply of CMake's file API to
    the query that _configure leaves. A tree configured before the query
    was there is configured again (`run` runs the command)."""
    reply = build / ".cmake" / "api" / "v1" / "reply"
    if not list(reply.glob("index-*.json")):
        run(["cmake", str(build)], timeout=600, what="configuring " + str(build))
    index = json.loads(max(reply.glob("index-*.json")).read_text())
    model_file = next(o["jsonFile"] for o in index["objects"] if o["kind"] == "codemodel")
    model = json.loads((reply / model_file).read_text())
    top = Path(model["paths"]["build"])
    entries = [json.loads((reply / t["jsonFile"]).read_text())
               for t in model["configurations"][0]["targets"]]
    names = {entry["id"]: entry["name"] for entry in entries}
    return {entry["name"]: {
        "artifacts": [str(top / a["path"]) for a in entry.get("artifacts", [])],
        "dependencies": [names[d["id"]] for d in entry.get("dependencies", [])],
        "defines": [d["define"] for group in entry.get("compileGroups", []) for d in group.get("defines", [])],
    } for entry in entries}


def _targets_run_by(tests: list[dict], model: dict[str, dict]) -> list[str]:
    """The targets whose programs `tests` (ctest's json-v1 list) run,
    named in a command, an argument or a property such as ENVIRONMENT;
    and, for each of those, what it depends on and what its compile
    definitions name (a program a test program starts by a path built in).
    Empty when that cannot be told."""
    artifacts = {path: name for name, target in model.items() for path in target["artifacts"]}
    # ctest leaves out the command of a test whose program it cannot find
    # (not built): what it runs is then unknown.
    if not artifacts or any("command" not in test for test in tests):
        return []
    # A path, not the front of a longer one (deze is not deze_docs).
    named = re.compile("(" + "|".join(re.escape(path) for path in sorted(artifacts, key=len, reverse=True))
                       + r")(?![\w.+-])")

    def named_in(texts) -> set[str]:
        return {artifacts[match] for text in texts for match in named.findall(text)}

    def strings(value):
        if isinstance(value, str):
            yield value
        elif isinstance(value, list):
            for item in value:
                yield from strings(item)

    wanted = named_in(text for test in tests for text in
                      [*test.get("command", []), *strings([p["value"] for p in test.get("properties", [])])])
    pending = list(wanted)
    while pending:
        target = model[pending.pop()]
        for name in target["dependencies"] + sorted(named_in(target["defines"])):
            if name not in wanted:
                wanted.add(name)
                pending.append(name)
    return sorted(wanted)


def _objects_by_source(build: Path, source: Path) -> dict[str, list[Path]]:
    """project path -> the object files compiled from it, as the build's
    compilation database names them (`-o OBJECT`)."""
    objects: dict[str, list[Path]] = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        match = re.search(r"(?:^|\s)-o\s+(\S+)", entry["command"])
        file = Path(entry["file"])
        if not match or not file.is_relative_to(source):
            continue
        path = file.relative_to(source).as_posix()
        objects.setdefault(path, []).append(Path(entry["directory"]) / match.group(1))
    return objects


def _digest(objects: list[Path]) -> str:
    digest = hashlib.sha256()
    for path in objects:
        digest.update(path.read_bytes() if path.is_file() else b"missing")
    return digest.hexdigest()


# A run cut short is sent SIGTERM, so that make and the compiler delete
# the files they were writing: an object cut short by SIGKILL is newer
# than its source, and the next build would take it for built. What is
# left of its process group after this long is killed.
END_GRACE_SECONDS = 10.0


def _signal_group(group: int, number: int) -> None:
    try:
        os.killpg(group, number)
    except (ProcessLookupError, PermissionError):
        pass


def _wait_for_group(leader: subprocess.Popen, seconds: float) -> None:
    """Waits until `leader` and every other process of its group ended,
    or `seconds` passed."""
    deadline = time.monotonic() + seconds
    try:
        leader.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return
    while time.monotonic() < deadline and _group_runs(leader.pid):
        time.sleep(0.05)


def _group_runs(group: int) -> bool:
    """Whether a process of `group` runs still: a zombie, which may wait
    long for the init process to reap it, does not."""
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            # "pid (comm) state ppid pgrp ...": comm may hold anything.
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue  # it ended meanwhile
        if fields[2] == str(group) and fields[0] != "Z":
            return True
    return False


def _build_failure(log: str, programs: set[str]) -> tuple[str, str]:
    """A mutant that compiles but makes a program fail that the build runs
    was caught by it: a test program while CMake lists its tests, or a
    program that makes a file of the build (a manual page) whose rule
    failed. Any other failure is the compiler's or the linker's: a rule
    that makes an object or one of `programs` (the targets' files,
    relative to the build tree) failed."""
    if "Error running test executable" in log:
        return KILLED, "listing the tests of a test program"
    # "make[2]: *** [src/CMakeFiles/x.dir/build.make:73: src/x.1] Error 1"
    failed = re.findall(r"^g?make\[\d+\]: \*{3} \[\S*build\.make:\d+: (.+)\] Error \d+$", log, re.M)
    if failed and not any(output.endswith((".o", ".obj")) or output in programs for output in failed):
        return KILLED, "a program the build runs failed making " + failed[0]
    errors = [line.strip() for line in log.splitlines() if "error" in line]
    return BUILD_ERROR, errors[0][:200] if errors else "the build failed"
