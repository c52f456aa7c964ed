#!/usr/bin/env python3
"""Mutation testing of the project: small faults planted one at a time in
the code, each built and run against the tests that can see it. A mutant
that makes a test fail (or hang past its bound) is killed; one that passes
every test survived, and shows a behaviour no test pins, unless it is
listed in equivalent.txt as changing nothing a test could see.

  mutants/mutants.py [--sample N] [--seed S] [--changed [REV]] [PATH...]

PATHs are files or directories under src/ and tests/razada_zeze/ (default:
both). The report goes to build-mutants/report.md; see --help.
"""
from __future__ import annotations

import argparse
import collections
import datetime
import difflib
import hashlib
import json
import os
import queue
import random
import re
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import campaign  # noqa: E402
from mutate import OPERATORS, Mutant, find_mutants  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
EQUIVALENTS = Path(__file__).resolve().parent / "equivalent.txt"
DEFAULT_PATHS = ("src", "tests/razada_zeze")
# The verdict of a mutant in equivalent.txt, which is not run.
LISTED = "listed as equivalent"
# In the --out directory: the campaign's header, then one line per mutant
# as it is judged, so that a campaign stopped halfway keeps its results.
RESULTS = "results.jsonl"


def main() -> int:
    # A listing piped into head ends quietly.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    stop_on_signals()
    options = parse_options()
    try:
        if options.report:
            report = write_report(options.out, *read_results(options.out / RESULTS))
            print(report.summary)
            print(f"mutants: the report is {shown(report.path)}")
            return 0
        files = source_files(options.paths)
        changed = changed_lines(options.changed) if options.changed is not None else None
        mutants = []
        # The texts the mutants were found in: the survivors' diffs are made
        # from these, whatever happens to the project's files meanwhile.
        texts = {}
        for path in files:
            lines = None
            if changed is not None:
                if path not in changed:
                    continue
                lines = changed[path]
            texts[path] = (ROOT / path).read_text()
            mutants += find_mutants(path, texts[path], lines)
        seed = options.seed if options.seed is not None else random.SystemRandom().randrange(10**6)
        chosen = given(mutants, options.only) if options.only else choose(mutants, options.sample, seed)
        equivalents = read_equivalents()
        if options.list:
            for mutant in chosen:
                mark = "  (equivalent)" if mutant.ident in equivalents else ""
                print(f"{mutant.ident}  {mutant.describe()}{mark}")
            return 0
        to_run = [m for m in chosen if m.ident not in equivalents]
        print(f"mutants: {len(chosen)} of {len(mutants)} chosen ({draw(options, seed)}); "
              f"{len(chosen) - len(to_run)} listed as equivalent, {len(to_run)} to run", flush=True)
        results = Results(options.out / RESULTS, header(options, seed, len(mutants), chosen, equivalents,
                                                        len(to_run)), texts)
        try:
            run(to_run, options, results)
        finally:
            # Also when the campaign is interrupted or fails: what was
            # judged is reported.
            report = write_report(options.out, *read_results(results.path))
            print(report.summary)
            print(f"mutants: the report is {shown(report.path)}")
        return 0
    except (campaign.CampaignError, ValueError, subprocess.CalledProcessError) as error:
        print(f"mutants: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt as interrupt:
        print(f"mutants: interrupted; {getattr(interrupt, 'teardown', 'no worker had started')}",
              file=sys.stderr)
        for error in getattr(interrupt, "errors", []):
            print(f"mutants: {error}", file=sys.stderr)
        return 128 + getattr(interrupt, "number", signal.SIGINT)


class Interrupt(KeyboardInterrupt):
    """SIGINT or SIGTERM, by its number; run() adds what its teardown did."""

    def __init__(self, number: int):
        super().__init__(number)
        self.number = number


def _interrupted(signal_number, frame):
    raise Interrupt(signal_number)


def stop_on_signals() -> None:
    """An interrupt or a termination request ends the campaign the same
    way: the builds and tests the workers have running are ended, each
    worker restores its file, and the report of what was judged is
    written. SIGINT is taken also when the campaign started in the
    background of a shell, which ignores it there."""
    signal.signal(signal.SIGINT, _interrupted)
    signal.signal(signal.SIGTERM, _interrupted)


def parse_options() -> argparse.Namespace:
    # The cores this process may run on, as nproc counts them: taskset and
    # a container's CPU set bound the workers and jobs too.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
    parser = argparse.ArgumentParser(
        prog="./dev mutants",
        description="Plant mutants in the code, one at a time, and run the tests that can see each.")
    parser.add_argument("paths", nargs="*", metavar="PATH", default=list(DEFAULT_PATHS),
                        help="files or directories to mutate (default: src tests/razada_zeze)")
    parser.add_argument("--sample", type=int, metavar="N",
                        help="run N mutants drawn from all of them (default: all)")
    parser.add_argument("--seed", type=int, metavar="S", help="the seed of the draw (default: a new one, printed)")
    parser.add_argument("--changed", nargs="?", const="", metavar="REV",
                        help="only the lines changed since REV (default: your change: what differs from "
                             "origin/main or main, else the working tree's changes, else the last commit)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help=f"private build trees at once (default: {max(2, cores // 4)}; with --changed, "
                             "1, whose trees stay warm from one change to the next)")
    parser.add_argument("--jobs", type=int, metavar="N",
                        help="build and test jobs per worker (default: the cores shared among the workers)")
    parser.add_argument("--test-timeout", type=int, default=120, metavar="SECONDS",
                        help="bound on each test; a test past it kills the mutant (default: %(default)s)")
    parser.add_argument("--build-type", default="RelWithDebInfo",
                        help="CMake build type of the workers, e.g. Asan (default: %(default)s)")
    parser.add_argument("--only", nargs="+", action="extend", metavar="IDENT",
                        help="run just these mutants of the PATHs (give the PATHs first), by the idents "
                             "that --list and the report show, e.g. the survivors of the last run; no draw")
    parser.add_argument("--no-sanitized", dest="sanitized", action="store_false",
                        help="judge a survivor by the plain build alone, not once more by the tests "
                             "that ./dev test runs under the sanitizers (a second build tree per worker)")
    parser.add_argument("--list", action="store_true", help="list the chosen mutants and run none")
    parser.add_argument("--report", action="store_true",
                        help=f"run nothing: make the report again from DIR/{RESULTS}, which each judged "
                             "mutant is added to as it is judged (also a campaign that was stopped)")
    parser.add_argument("--out", type=Path, default=ROOT / "build-mutants", metavar="DIR",
                        help="workers and report (default: build-mutants)")
    options = parser.parse_args()
    # The tests run in directories of their own: a relative scratch
    # directory would name nothing there.
    options.out = options.out.resolve()
    if options.workers is None:
        options.workers = 1 if options.changed is not None else max(2, cores // 4)
    if options.jobs is None:
        options.jobs = max(2, cores // options.workers)
    if options.workers < 1 or options.jobs < 1:
        parser.error("--workers and --jobs take a number of at least 1")
    if options.only and (options.sample is not None or options.changed is not None):
        parser.error("--only names the mutants itself: it takes no --sample or --changed")
    for ident in options.only or []:
        if not re.fullmatch(r"[0-9a-f]{10}", ident):
            parser.error(f"--only: '{ident}' is no mutant's ident (ten hexadecimal digits)")
    return options


def git(*arguments: str) -> str:
    return subprocess.run(["git", "-C", str(ROOT), *arguments], check=True, capture_output=True,
                          text=True).stdout


def project_files() -> list[str]:
    """What a worker's copy holds: the files git tracks or would track."""
    listed = git("ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0")
    return sorted(path for path in listed if path and (ROOT / path).is_file())


def source_files(paths: list[str]) -> list[str]:
    """The C++ files under `paths` that a Linux build compiles: Windows-only
    files can hold no mutant that a test here sees."""
    files = []
    everything = project_files()
    for given in paths:
        prefix = Path(given).as_posix().rstrip("/")
        matched = [path for path in everything if path == prefix or path.startswith(prefix + "/")]
        if not matched:
            raise ValueError(f"{given} names no file of the project")
        for path in matched:
            if path.endswith((".cpp", ".h")) and "_windows" not in Path(path).stem:
                campaign.labels_for(path)
                files.append(path)
    return sorted(set(files))


def changed_lines(revision: str) -> dict[str, set[int]]:
    """The lines of each file that differ from `revision`, as they are now."""
    if not revision:
        revision = default_base()
    diff = git("diff", "-U0", "--no-color", "--no-ext-diff", revision, "--")
    lines: dict[str, set[int]] = collections.defaultdict(set)
    current = None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            current = line[6:] if line.startswith("+++ b/") else None
        elif line.startswith("@@") and current:
            match = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
            start, count = int(match.group(1)), int(match.group(2) or "1")
            lines[current].update(range(start, start + count))
    return lines


def default_base() -> str:
    head = git("rev-parse", "HEAD").strip()
    for upstream in ("origin/main", "main"):
        try:
            base = git("merge-base", "HEAD", upstream).strip()
        except subprocess.CalledProcessError:
            continue
        if base != head:
            return base
    if git("status", "--porcelain", "--untracked-files=no").strip():
        return "HEAD"
    return "HEAD~1"


def choose(mutants: list[Mutant], sample: int | None, seed: int) -> list[Mutant]:
    """A draw that depends only on the seed and the mutants found: the
    `sample` mutants whose idents hash lowest with the seed. An edit that
    adds or removes mutants in one place leaves the rest of the draw as it
    was, so survivors answered stay answered in the next run."""
    ordered = sorted(mutants, key=lambda m: (m.path, m.start, m.operator, m.replacement))
    if sample is None or sample >= len(ordered):
        return ordered
    rank = sorted(ordered, key=lambda m: hashlib.sha256(f"{seed}:{m.ident}".encode()).digest())
    return sorted(rank[:sample], key=lambda m: (m.path, m.start, m.operator, m.replacement))


def given(mutants: list[Mutant], idents: list[str]) -> list[Mutant]:
    """The mutants named by ident, in the order of the files."""
    wanted = set(idents)
    found = [m for m in mutants if m.ident in wanted]
    missing = wanted - {m.ident for m in found}
    if missing:
        raise ValueError("no mutant of the files given has the ident " + ", ".join(sorted(missing)) +
                         " (the line may have changed since)")
    return sorted(found, key=lambda m: (m.path, m.start, m.operator, m.replacement))


def read_equivalents() -> dict[str, str]:
    """ident -> reason. A line: `IDENT PATH:LINE OPERATOR: reason`."""
    equivalents = {}
    for number, line in enumerate(EQUIVALENTS.read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        match = re.match(r"([0-9a-f]{10})\s+\S+\s+\S+:\s+(\S.*)$", line)
        if not match:
            raise ValueError(f"{EQUIVALENTS.name}:{number}: expected `IDENT PATH:LINE OPERATOR: reason`")
        equivalents[match.group(1)] = match.group(2)
    return equivalents


def run(mutants: list[Mutant], options, results: "Results") -> None:
    if not mutants:
        return
    files = project_files()
    count = min(options.workers, len(mutants))
    workers = [campaign.Worker(ROOT, options.out / f"worker-{k}", options.jobs, options.build_type,
                               options.test_timeout, options.sanitized) for k in range(count)]
    work: queue.Queue = queue.Queue()
    for mutant in mutants:
        work.put(mutant)
    outcomes: list[campaign.Outcome] = []
    errors: list[BaseException] = []
    lock = threading.Lock()
    stop = threading.Event()
    # The main thread waits for the workers on this, not by joining them: a
    # join that an interrupt cuts short takes the thread for ended (Python
    # 3.11), and the teardown would no longer wait for it.
    ended = threading.Semaphore(0)

    def serve(worker: campaign.Worker) -> None:
        try:
            worker.sync(files)
            worker.prepare()
            while not stop.is_set():
                try:
                    mutant = work.get_nowait()
                except queue.Empty:
                    # A kill by a test that fails unmutated ends the campaign.
                    worker.confirm()
                    return
                outcome = worker.judge(mutant)
                with lock:
                    outcomes.append(outcome)
                    results.add(outcome)
                    print(f"[{len(outcomes)}/{len(mutants)}] {outcome.verdict}: {mutant.describe()}"
                          f"{' (' + outcome.detail + ')' if outcome.detail else ''} "
                          f"{outcome.seconds:.0f} s", flush=True)
        except campaign.Interrupted:
            pass
        except BaseException as error:  # noqa: BLE001 - reported by the main thread
            stop.set()
            with lock:
                errors.append(error)
        finally:
            ended.release()

    print(f"mutants: preparing {count} worker(s) in {options.out} (the first run builds each)", flush=True)
    started, waited = 0, 0
    try:
        for worker in workers:
            threading.Thread(target=serve, args=(worker,)).start()
            started += 1
        while waited < started:
            ended.acquire()
            waited += 1
    except KeyboardInterrupt as interrupt:
        stop.set()
        cancelled = sum(worker.cancel() for worker in workers)
        # Each worker restores its file on the way out of its mutant; an
        # interrupt repeated meanwhile cuts none of that short.
        while waited < started:
            try:
                ended.acquire()
                waited += 1
            except KeyboardInterrupt:
                pass
        unrestored = [str(worker.planted) for worker in workers if worker.planted]
        interrupt.teardown = (f"ended the builds and tests that {cancelled} of {len(workers)} worker(s) had "
                              "running; " + (f"these files of the workers' copies still hold a mutant: "
                                             f"{', '.join(unrestored)}" if unrestored
                                             else "every worker's files were restored"))
        interrupt.errors = errors
        raise
    if errors:
        raise errors[0]


class Results:
    """The results file: a header line that says what the campaign is, then
    one line per judged mutant, written and flushed as it is judged."""

    def __init__(self, path: Path, head: dict, texts: dict[str, str]):
        self.path = path
        self.texts = texts
        path.parent.mkdir(parents=True, exist_ok=True)
        with path.open("w") as file:
            file.write(json.dumps({"campaign": head}) + "\n")

    def add(self, outcome: campaign.Outcome) -> None:
        mutant = outcome.mutant
        entry = {"ident": mutant.ident, "path": mutant.path, "line": mutant.line,
                 "operator": mutant.operator, "describe": mutant.describe(), "verdict": outcome.verdict,
                 "detail": outcome.detail, "seconds": round(outcome.seconds, 1), "at": round(time.time())}
        if outcome.verdict == campaign.SURVIVED:
            entry["diff"] = diff(mutant, self.texts[mutant.path])
        with self.path.open("a") as file:
            file.write(json.dumps(entry) + "\n")
            file.flush()
            os.fsync(file.fileno())


def header(options, seed, found, chosen, equivalents, to_run) -> dict:
    return {"date": datetime.date.today().isoformat(), "started": round(time.time()), "paths": options.paths, "draw": draw(options, seed),
            "found": found, "chosen": len(chosen), "to_run": to_run, "build_type": options.build_type,
            "sanitized": options.sanitized, "workers": options.workers, "jobs": options.jobs,
            "command": "./dev mutants " + " ".join(sys.argv[1:]),
            "equivalent": [{"ident": m.ident, "path": m.path, "operator": m.operator}
                           for m in chosen if m.ident in equivalents]}


def read_results(path: Path) -> tuple[dict, list[dict]]:
    """The header and the judged mutants of a results file. A last line
    cut short (the campaign killed while writing it) is left out."""
    if not path.is_file():
        raise ValueError(f"{shown(path)} does not exist: no campaign wrote results there")
    lines = path.read_text().splitlines()
    if not lines:
        raise ValueError(f"{shown(path)} is empty")
    head = json.loads(lines[0])["campaign"]
    entries = []
    for number, line in enumerate(lines[1:], 2):
        try:
            entries.append(json.loads(line))
        except json.JSONDecodeError:
            if number != len(lines):
                raise ValueError(f"{shown(path)}:{number}: not a line of results") from None
    return head, entries


def shown(path: Path) -> str:
    return str(path.relative_to(ROOT)) if path.is_relative_to(ROOT) else str(path)


class Report:
    def __init__(self, path: Path, summary: str):
        self.path = path
        self.summary = summary


def draw(options, seed) -> str:
    if options.only:
        return "given by --only"
    if options.changed is not None:
        return f"seed {seed}, lines changed since {options.changed or 'the base of this change'}"
    return f"seed {seed}"


def minutes(seconds: float) -> str:
    return f"{seconds / 60:.0f} min" if seconds >= 90 else f"{seconds:.0f} s"


def write_report(out: Path, head: dict, entries: list[dict]) -> Report:
    """report.md from a campaign's results, complete or not."""
    counted = entries + [dict(m, verdict=LISTED) for m in head["equivalent"]]
    by_file = tally(counted, lambda e: e["path"])
    by_operator = tally(counted, lambda e: e["operator"])
    total = tally(counted, lambda e: "all")["all"] if counted else collections.Counter()
    worker_seconds = sum(e["seconds"] for e in entries)
    # From the start to the last verdict: the workers' preparation included.
    elapsed = max((e["at"] for e in entries), default=head["started"]) - head["started"]
    lines = [
        "# Mutants",
        "",
        f"{head['date']}: {head['chosen']} of {head['found']} mutants of {' '.join(head['paths'])}, "
        f"{head['draw']}; build type {head['build_type']}; "
        f"survivors judged again sanitized: {'yes' if head['sanitized'] else 'no'}; "
        f"{head['workers']} worker(s) of {head['jobs']} job(s), {minutes(elapsed)}.",
        "",
        f"Judged: {len(entries)} of the {head['to_run']} to run"
        + ("" if len(entries) == head["to_run"] else " (**the campaign was stopped before the end**)")
        + f"; their times add up to {minutes(worker_seconds)} of the workers.",
        "",
        f"Command: `{head['command']}`",
        "",
        f"Equivalent, left out of the score: {len(head['equivalent'])} listed in equivalent.txt (not run), "
        f"{total[campaign.SAME_CODE]} that compiled to the same object code as the program.",
        "",
        f"**Score: {score(total)}** of the mutants that built and changed the code "
        f"({kills(total)} killed, of them {total[campaign.TIMED_OUT]} by a time bound, of {valid(total)}; "
        f"{total[campaign.BUILD_ERROR]} did not build).",
        "",
        "## By file",
        "",
        *table("file", by_file),
        "",
        "## By operator",
        "",
        *table("operator", {op: by_operator[op] for op in OPERATORS if op in by_operator}),
        "",
        "## Survivors",
        "",
    ]
    survivors = sorted((e for e in entries if e["verdict"] == campaign.SURVIVED),
                       key=lambda e: (e["path"], e["line"]))
    for entry in survivors:
        lines += [f"### {entry['ident']} {entry['path']}:{entry['line']} {entry['operator']}",
                  "", "```diff", *entry["diff"], "```", ""]
    if survivors:
        lines += ["Judge them again: `./dev mutants " + " ".join(head["paths"]) + " --only " +
                  " ".join(sorted(e["ident"] for e in survivors)) + "`"]
    else:
        lines.append("None.")
    same_code = sorted((e for e in entries if e["verdict"] == campaign.SAME_CODE),
                       key=lambda e: (e["path"], e["line"]))
    if same_code:
        lines += ["", "## Same object code", ""]
        lines += [f"- {e['ident']} {e['describe']}" for e in same_code]
    out.mkdir(parents=True, exist_ok=True)
    path = out / "report.md"
    path.write_text("\n".join(lines) + "\n")
    summary = (f"mutants: {len(entries)} of {head['to_run']} judged; score {score(total)}: {kills(total)} "
               f"killed of {valid(total)} that built ({total[campaign.TIMED_OUT]} by a time bound), "
               f"{total[campaign.SURVIVED]} survived, {total[campaign.BUILD_ERROR]} did not build, "
               f"{total[campaign.SAME_CODE]} compiled to the same code, {len(head['equivalent'])} listed as "
               f"equivalent not run")
    return Report(path, summary)


def tally(entries, key) -> dict[str, collections.Counter]:
    counts: dict[str, collections.Counter] = collections.defaultdict(collections.Counter)
    for entry in entries:
        counts[key(entry)][entry["verdict"]] += 1
    return dict(sorted(counts.items()))


def kills(counts) -> int:
    return counts[campaign.KILLED] + counts[campaign.TIMED_OUT]


def valid(counts) -> int:
    return kills(counts) + counts[campaign.SURVIVED]


def score(counts) -> str:
    return f"{100 * kills(counts) / valid(counts):.1f} %" if valid(counts) else "n/a"


def table(heading: str, counts: dict[str, collections.Counter]) -> list[str]:
    rows = [f"| {heading} | killed | timed out | survived | build errors | same code | listed equivalent | score |",
            "|---|---|---|---|---|---|---|---|"]
    for name, c in counts.items():
        rows.append(f"| {name} | {c[campaign.KILLED]} | {c[campaign.TIMED_OUT]} | {c[campaign.SURVIVED]} | "
                    f"{c[campaign.BUILD_ERROR]} | {c[campaign.SAME_CODE]} | {c[LISTED]} | {score(c)} |")
    return rows


def diff(mutant: Mutant, text: str) -> list[str]:
    before = text.splitlines()
    after = mutant.apply(text).splitlines()
    return list(difflib.unified_diff(before, after, mutant.path, mutant.path, n=1, lineterm=""))[2:]


if __name__ == "__main__":
    sys.exit(main())
