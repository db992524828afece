#!/usr/bin/env python3
"""Mutation pass over program/: does the suite notice when the code is wrong?

Each mutant changes one thing in one source file: a comparison, a constant,
a logical operator, a check deleted, a clean-up or a retry removed. It is
built, and the whole suite runs against it; a mutant is killed when a test
fails (or hangs), and survives when all pass. Mutants that do not compile
are not counted.

    tests/mutation/mutate.py [--build DIR] [--jobs N] [--files program/x.cpp ...]
                             [--list] [--only ID ...] [--sanitize] [--sample N]

The build directory (default build/mutation) is configured like the
`release` preset, without static linking so links are quick. The tests run
in rounds, each only for the mutants the one before left alive: the unit
tests in one process (fast, and they kill most), then every other test but
the system-call injection (syscalls.*), then those too, but only for the
files that make system calls or handle their errors: the injection tests
compare each faulty run with a clean run of the same program, so they
cannot see a mutant of the pure rules or the scan. Results go to
build/mutation/results.tsv, one line a mutant with the test that killed
it, and a score per file is printed at the end. A kill by a test that has
nothing to do with the change is worth judging again (--only): a test that
fails now and then would count as one. The source tree is restored after
every mutant, also when the pass is interrupted.

--sanitize builds with clang, AddressSanitizer and UndefinedBehaviorSanitizer
instead (default build/mutation-asan), as CI's `asan` workflow does: some
mutants only read a byte past a range or shift a word by 64, which the
sanitizers report and a plain build cannot see. Judging the survivors of a
plain pass again this way gives the score of CI's whole suite:

    tests/mutation/mutate.py --sanitize --only $(awk '$1 == "survived" { print $2 }' \
        build/mutation/results.tsv)

--sample N judges at most N mutants a file, drawn at random with a fixed
seed (--seed), so a pass fits in an hour or two; the scores are then
estimates, each from the mutants drawn.

--preset judges the code only another build runs, in that build and under
its emulator, as CI runs it: `linux-aarch64` mutates the NEON scan (under
qemu-aarch64), `windows-x64` the Windows platform files (under Wine, in one
Wine session for the whole pass, as .ci/windows.sh keeps one). Those builds
have no system-call injection, so their rounds are the unit tests and the
end-to-end cases.

It takes hours: run it on a quiet machine. It is not part of CI.
"""

import argparse
import dataclasses
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Files whose mutants the system-call injection tests can tell apart.
SYSCALL_FILES = [
    "program/batch_tally.cpp",
    "program/long_token.cpp",
    "program/block_reader.cpp",
    "program/report.cpp",
    "program/main.cpp",
    "program/platform_posix.cpp",
    "program/platform_posix_report.cpp",
    "program/posix_attributes.cpp",
    "program/posix_place.cpp",
    "program/posix_replace.cpp",
    "program/posix_io.hpp",
    "program/byte_buffer.hpp",
    "program/fixed_text.hpp",
]

# Files built on this machine; the Windows platform files and the kernels for
# other processors are left to their own builds.
DEFAULT_FILES = [
    "program/token_routines.hpp",
    "program/token_routines.cpp",
    "program/scan_kernels.cpp",
    "program/scan_kernels_x86.cpp",
    "program/scan_kernels_avx2.cpp",
    "program/batch_tally.hpp",
    "program/long_token.hpp",
    "program/block_reader.hpp",
    "program/report.hpp",
    "program/platform.hpp",
    "program/posix_attributes.hpp",
    "program/posix_place.hpp",
    "program/posix_replace.hpp",
    "program/messages.cpp",
] + SYSCALL_FILES


# Presets of other builds, and the files only they compile and run.
PRESET_FILES = {
    "linux-aarch64": ["program/scan_kernels_neon.cpp"],
    "windows-x64": ["program/windows_io.hpp", "program/console_hold.hpp",
                    "program/platform_windows.cpp", "program/platform_windows_data.cpp",
                    "program/platform_windows_report.cpp"],
}


@dataclasses.dataclass
class Mutant:
    ident: str
    path: str
    line: int  # 1-based
    kind: str
    before: str
    after: str


# (kind, pattern, replacement): applied to one match at a time.
OPERATORS = [
    ("comparison", r" < ", " <= "),
    ("comparison", r" <= ", " < "),
    ("comparison", r" > ", " >= "),
    ("comparison", r" >= ", " > "),
    ("comparison", r" == ", " != "),
    ("comparison", r" != ", " == "),
    ("logic", r" && ", " || "),
    ("logic", r" \|\| ", " && "),
    ("arithmetic", r" \+ ", " - "),
    ("arithmetic", r" - ", " + "),
    ("arithmetic", r"\+\+", "--"),
    ("arithmetic", r" \+= ", " -= "),
    ("boolean", r"\btrue\b", "false"),
    ("boolean", r"\bfalse\b", "true"),
    ("negation", r"if \(!", "if ("),
]

CLEANUP_CALLS = re.compile(
    r"^\s*(\(void\)\s*)?(::)?(close|unlink|unlinkat|CloseHandle|DeleteFileW|LocalFree|"
    r"close_input|close_written)\b|^\s*\(void\)retry\(\[&\] \{ return ::unlinkat"
)
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
CHECK = re.compile(r"^(\s*)if \((.*)\) (return|continue|break)\b")


def code_part(line):
    """The line without a trailing // comment and without string literals."""
    out, in_string, i = [], False, 0
    while i < len(line):
        c = line[i]
        if in_string:
            if c == "\\":
                out.append("  ")
                i += 2
                continue
            if c == '"':
                in_string = False
            out.append(" " if c != '"' else c)
        else:
            if line.startswith("//", i):
                break
            if c == '"':
                in_string = True
            out.append(c)
        i += 1
    return "".join(out)


def skip_line(code):
    stripped = code.strip()
    return (
        not stripped
        or stripped.startswith("#")
        or stripped.startswith("*")
        or stripped.startswith("static_assert")
        or "template <" in stripped
    )


def mutants_of(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []

    def add(number, kind, new_line):
        if new_line != lines[number]:
            found.append(Mutant("", path, number + 1, kind, lines[number], new_line))

    in_block_comment = False
    for n, line in enumerate(lines):
        if in_block_comment:
            in_block_comment = "*/" not in line
            continue
        if line.strip().startswith("/*"):
            in_block_comment = "*/" not in line
            continue
        code = code_part(line)
        if skip_line(code):
            continue
        for kind, pattern, replacement in OPERATORS:
            for m in re.finditer(pattern, code):
                add(n, kind, line[: m.start()] + replacement + line[m.end():])
        for m in NUMBER.finditer(code):
            value = int(m.group(1))
            for new in {value + 1, max(value - 1, 0)} - {value}:
                add(n, "constant", line[: m.start()] + str(new) + line[m.end():])
        check = CHECK.match(code)
        if check:
            add(n, "deleted check", line.replace("if (" + check.group(2) + ")", "if (false)", 1))
        if CLEANUP_CALLS.search(code) and code.rstrip().endswith(";"):
            add(n, "deleted clean-up", re.match(r"^\s*", line).group(0) + "(void)0;")
        if "retry([&] { return " in code or "retry([] { return " in code:
            add(n, "deleted retry", line.replace("retry(", "[](auto once) { return once(); }(", 1))
        if "EINTR" in code:
            add(n, "deleted retry", line.replace("EINTR", "EAGAIN"))
    return found


def all_mutants(files):
    mutants = []
    for path in files:
        for i, m in enumerate(mutants_of(path)):
            m.ident = "%s:%d" % (os.path.basename(path), i + 1)
            mutants.append(m)
    return mutants


RUNNING = []  # the command run() is waiting for, to stop on an interruption


def stop(p):
    """Kills the command p and everything it started (its own session)."""
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run(cmd, timeout, cwd=ROOT):
    """Runs cmd; returns (exit status, output). A timeout counts as a
    failure, and nothing the command started outlives it: a test script
    left running would compete with the next mutant's."""
    with subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          start_new_session=True) as p:
        RUNNING.append(p)
        try:
            out, _ = p.communicate(timeout=timeout)
            return p.returncode, out.decode(errors="replace")
        except subprocess.TimeoutExpired:
            stop(p)
            try:
                out, _ = p.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                out = b""
            return -1, out.decode(errors="replace") + "\n(timed out)"
        finally:
            stop(p)
            RUNNING.remove(p)


def configure(build, sanitize, preset_name):
    """Configures `build` from the project's own presets, so mutants are
    built as CI builds the program: `asan`, the other build's preset, or
    `release` linked dynamically, which links faster."""
    if os.path.exists(os.path.join(build, "build.ninja")):
        return
    if preset_name:
        preset = ["--preset", preset_name]
    elif sanitize:
        preset = ["--preset", "asan"]
    else:
        preset = ["--preset", "release", "-DLICZARKA_STATIC=OFF"]
    status, out = run(["cmake", "-S", ROOT, "-B", build] + preset, 600)
    if status != 0:
        sys.exit("configure failed:\n" + out)


def emulator(build):
    """The build's CMAKE_CROSSCOMPILING_EMULATOR, as a command prefix."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_CROSSCOMPILING_EMULATOR:"):
                return [part for part in line.split("=", 1)[1].strip().split(";") if part]
    return []


def test_rounds(build, jobs, injection=True):
    """The rounds of tests, each a command; the last is the injection,
    which only the native build has, and only when asked for."""
    common = ["ctest", "--test-dir", build, "-j", str(jobs), "--stop-on-failure",
              "--timeout", "300", "-Q"]
    runner = emulator(build)
    program = os.path.join(build, "tests", "liczarka_unit_tests")
    if not os.path.exists(program):
        program += ".exe"
    unit = runner + [program, "--gtest_brief=1", "--gtest_fail_fast"]
    # GoogleTest's own cases are named Suite.Case; the scripts' and the
    # fuzz replays' are e2e.*, syscalls.*, fuzz.*.
    rounds = [unit, common + ["-R", "^[a-z]", "-E", "^syscalls\\."]]
    if injection and not runner:
        rounds.append(common + ["-R", "^syscalls\\."])
    return rounds


class WineSession:
    """One Wine session for the whole pass, in a prefix of the build's own:
    left to itself the server exits whenever no Wine process is left, and a
    test starting just then can lose its connection. A console reading a
    pipe held open here keeps it, as a FIFO does in .ci/windows.sh."""

    def __init__(self, build):
        self.build = build
        self.keeper = None

    def __enter__(self):
        os.environ.update(WINEPREFIX=os.path.join(self.build, "wineprefix"), WINEDEBUG="-all",
                          WINEDLLOVERRIDES="mscoree,mshtml=")
        if not os.path.isdir(os.environ["WINEPREFIX"]):
            run(["/usr/lib/wine/wine64", "wineboot", "--init"], 300)
            run(["/usr/lib/wine/wineserver", "-w"], 300)
        # The console's input is a pipe only this process holds (Popen
        # closes it in every other child), so it ends when the pass does.
        self.keeper = subprocess.Popen(["/usr/lib/wine/wine64", "cmd"], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        run(["/usr/lib/wine/wine64", "cmd", "/c", "exit"], 300)
        return self

    def __exit__(self, *_):
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], stderr=subprocess.DEVNULL)
        self.keeper.stdin.close()
        self.keeper.wait()


def judge(mutant, build, jobs):
    """'killed', 'survived' or 'stillborn' for one mutant."""
    status, _ = run(["cmake", "--build", build, "-j", str(jobs)], 900)
    if status != 0:
        return "stillborn", ""
    rounds = test_rounds(build, jobs, injection=mutant.path in SYSCALL_FILES)
    log = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
    for i, cmd in enumerate(rounds):
        if os.path.exists(log):
            os.remove(log)  # so a name found there is this round's
        status, out = run(cmd, 3600)
        if status != 0:
            return "killed", failed_test(out, log) or "round %d" % (i + 1)
    return "survived", ""


def failed_test(out, log):
    """The test that killed a mutant, so that a kill by a test with nothing
    to do with the change (a flaky one) can be seen and judged again.
    GoogleTest prints the name; ctest -Q does not, but keeps it in `log`."""
    failed = re.findall(r"^\[  FAILED  \] ([\w/.]+)", out, re.M)
    failed += re.findall(r"^\s*\d+ - (\S+)", out, re.M)
    if failed:
        return failed[0]
    try:
        with open(log) as f:
            names = [line.split(":", 1)[1].strip() for line in f if ":" in line]
    except OSError:
        return ""
    return names[0] if names else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", help="build directory (default build/mutation, build/mutation-asan "
                        "or build/mutation-PRESET)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--files", nargs="*")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    parser.add_argument("--only", nargs="*", help="judge only these mutant ids")
    parser.add_argument("--sample", type=int, help="at most this many mutants a file, drawn at random")
    parser.add_argument("--seed", type=int, default=1, help="seed for --sample")
    parser.add_argument("--sanitize", action="store_true",
                        help="build with AddressSanitizer and UndefinedBehaviorSanitizer")
    parser.add_argument("--preset", choices=sorted(PRESET_FILES),
                        help="judge the code of this other build, under its emulator")
    args = parser.parse_args()
    if args.build is None:
        name = "mutation-" + args.preset if args.preset else "mutation-asan" if args.sanitize else "mutation"
        args.build = os.path.join(ROOT, "build", name)
    if args.files is None:
        args.files = PRESET_FILES[args.preset] if args.preset else DEFAULT_FILES

    mutants = all_mutants(args.files)
    if args.only:
        mutants = [m for m in mutants if m.ident in set(args.only)]
    if args.sample:
        rng = random.Random(args.seed)
        drawn = []
        for path in args.files:
            of_file = [m for m in mutants if m.path == path]
            drawn += sorted(rng.sample(of_file, min(args.sample, len(of_file))),
                            key=lambda m: mutants.index(m))
        mutants = drawn
    if args.list:
        for m in mutants:
            print("%s\t%s:%d\t%s\t%s" % (m.ident, m.path, m.line, m.kind, m.after.strip()))
        return

    current = {}

    def restore(*_):
        for path, text in current.items():
            with open(os.path.join(ROOT, path), "w", encoding="utf-8") as f:
                f.write(text)
        current.clear()

    def interrupted(*_):
        for p in list(RUNNING):
            stop(p)
        restore()
        sys.exit("interrupted; the sources are restored")

    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)

    configure(args.build, args.sanitize, args.preset)
    if args.preset == "windows-x64":
        with WineSession(args.build):
            judge_all(mutants, args, restore, current)
    else:
        judge_all(mutants, args, restore, current)


def judge_all(mutants, args, restore, current):
    """Runs the unmutated suite, then judges each mutant and prints the
    scores."""
    status, out = run(["cmake", "--build", args.build, "-j", str(args.jobs)], 1800)
    if status != 0:
        sys.exit("the unmutated tree does not build:\n" + out)
    for cmd in test_rounds(args.build, args.jobs):
        status, out = run(cmd, 3600)
        if status != 0:
            sys.exit("the suite fails without any mutation:\n" + out[-3000:])

    results_path = os.path.join(args.build, "results.tsv")
    results = open(results_path, "w", encoding="utf-8")

    tally = {}
    start = time.time()
    for i, m in enumerate(mutants):
        full = os.path.join(ROOT, m.path)
        with open(full, encoding="utf-8") as f:
            original = f.read()
        lines = original.split("\n")
        assert lines[m.line - 1] == m.before
        lines[m.line - 1] = m.after
        current[m.path] = original
        with open(full, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        try:
            verdict, by = judge(m, args.build, args.jobs)
        finally:
            restore()
        tally.setdefault(m.path, {"killed": 0, "survived": 0, "stillborn": 0})[verdict] += 1
        results.write("%s\t%s\t%s:%d\t%s\t%s\t%s\n" %
                      (verdict, m.ident, m.path, m.line, m.kind, m.after.strip(), by))
        results.flush()
        print("[%d/%d %.0f min] %-9s %s %s:%d %s%s" % (i + 1, len(mutants), (time.time() - start) / 60,
                                                     verdict, m.ident, m.path, m.line, m.after.strip(),
                                                     "   (by %s)" % by if by else ""),
              flush=True)
    # Leave the build matching the sources.
    run(["cmake", "--build", args.build, "-j", str(args.jobs)], 1800)

    print("\nfile\tkilled\tsurvived\tscore (stillborn left out)")
    for path, t in tally.items():
        judged = t["killed"] + t["survived"]
        print("%s\t%d\t%d\t%s" % (path, t["killed"], t["survived"],
                                  "%.0f%%" % (100.0 * t["killed"] / judged) if judged else "-"))
    print("results: " + results_path)


if __name__ == "__main__":
    main()
