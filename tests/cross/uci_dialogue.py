#!/usr/bin/env python3
"""The engine's UCI dialogue over pipes, as a chess GUI holds it.

    uci_dialogue.py [--syzygy DIR] [--windows] [--system NAME --kernels K,...]
                    -- [EMULATOR ...] ENGINE

Runs the real executable (through an emulator for a build of another
system) and checks: the "uci" listing, "isready", a fixed-depth search, lines
that end in CR LF, "stop" during "go infinite", tablebase results of a sample
of positions from DIR/probes.tsv through "d", a table directory and a debug
log whose names are not ASCII, and "quit". --windows: the engine is a Windows build, whose
SyzygyPath separates directories with ';' and accepts drive letters.
--system and --kernels: what "compiler" must name as the system and as the
network kernels in use (one of the list, which the processor decides).
"""
import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 120.0
WDL_NAMES = {-2: "Loss", -1: "Blessed loss", 0: "Draw", 1: "Cursed win", 2: "Win"}


class Failure(Exception):
    pass


class Engine:
    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            # A Windows program ends its lines in CR LF.
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self.lines.put(None)

    def send(self, text, ending="\n"):
        self.process.stdin.write((text + ending).encode("utf-8"))
        self.process.stdin.flush()

    def read_until(self, prefix, timeout=TIMEOUT):
        """Every line up to and including the first that starts with prefix."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                line = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                raise Failure(f"no line starting with {prefix!r} within {timeout} s; last lines: {seen[-5:]}")
            if line is None:
                raise Failure(f"output ended before a line starting with {prefix!r}; last lines: {seen[-5:]}")
            seen.append(line)
            if line.startswith(prefix):
                return seen


def check(condition, message):
    if not condition:
        raise Failure(message)


def probe_sample(syzygy, every):
    cases = []
    with open(os.path.join(syzygy, "probes.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fen, wdl, dtz, _table = line.rstrip("\n").split("\t")
            cases.append((fen, int(wdl), int(dtz)))
    return cases[::every]


def tablebase_lines(engine, fen):
    engine.send("position fen " + fen)
    engine.send("d")
    lines = engine.read_until("Tablebases DTZ:")
    check(len(lines) >= 2 and lines[-2].startswith("Tablebases WDL:"), f"{fen}: no WDL line in {lines[-3:]}")
    return lines[-2], lines[-1]


def check_compiler(engine, system, kernels):
    engine.send("compiler")
    report = engine.read_until("__VERSION__ macro expands to: ")
    compiled = [l for l in report if l.startswith("Compiled by ")]
    check(compiled and compiled[-1].endswith(" on " + system), f"compiled line {compiled}")
    in_use = [l for l in report if l.startswith("Network kernels in use: ")]
    check(in_use and in_use[-1].split(": ")[1] in kernels, f"{in_use}, not one of {kernels}")
    settings = [l for l in report if l.startswith("Compilation settings include: ")]
    check(settings and " 64bit" in settings[-1], f"settings {settings}")
    # An ARM build names NEON and holds no x86 code; an x86 build the reverse.
    arm = "NEON" in kernels
    check((" NEON" in settings[-1]) == arm and (" SSE2" in settings[-1]) != arm, f"settings {settings[-1]!r}")


def dialogue(command, syzygy, windows, system, kernels):
    engine = Engine(command)
    banner = engine.read_until("Brenvik ")
    check(" by " in banner[-1], f"banner {banner[-1]!r}")

    engine.send("uci")
    listing = engine.read_until("uciok")
    check(listing[0].startswith("id name Brenvik "), f"first line {listing[0]!r}")
    check("option name SyzygyPath type string default <empty>" in listing, "no SyzygyPath option")
    check("option name Threads type spin default 1 min 1 max 512" in listing, "no Threads option")
    engine.send("isready")
    engine.read_until("readyok")
    if system:
        check_compiler(engine, system, kernels)

    engine.send("position startpos moves e2e4 e7e5")
    engine.send("go depth 8")
    search = engine.read_until("bestmove ")
    check(any(l.startswith("info depth 8 ") for l in search), "no depth 8 line")
    check(len(search[-1].split()[1]) in (4, 5), f"best move line {search[-1]!r}")

    # Lines as a Windows GUI writes them: the CR belongs to no word.
    fen = "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"
    engine.send("position fen " + fen, ending="\r\n")
    engine.send("d", ending="\r\n")
    board = engine.read_until("Fen: ")
    check(board[-1] == "Fen: " + fen, f"CR LF line read as {board[-1]!r}")
    engine.send("isready", ending="\r\n")
    engine.read_until("readyok")

    engine.send("position startpos")
    engine.send("go infinite")
    engine.read_until("info depth 3 ")
    engine.send("stop")
    engine.read_until("bestmove ")
    engine.send("isready")
    engine.read_until("readyok")

    if syzygy:
        directory = syzygy
        if windows:
            # A drive letter holds a ':', so Windows lists use ';'; wine's
            # drive Z: is the root of the host's file system.
            directory = "Z:" + syzygy.replace("/", "\\")
            directory = "Z:\\no\\such\\directory;" + directory
        expected_tables = sum(1 for name in os.listdir(syzygy) if name.endswith(".rtbw"))
        engine.send("setoption name SyzygyPath value " + directory)
        found = engine.read_until("info string Found ")
        check(found[-1] == f"info string Found {expected_tables} tablebases", f"{found[-1]!r} for {directory}")
        sample = probe_sample(syzygy, 25)
        for fen, wdl, dtz in sample:
            wdl_line, dtz_line = tablebase_lines(engine, fen)
            check(wdl_line.startswith("Tablebases WDL: %4s (" % WDL_NAMES[wdl]), f"{fen}: {wdl_line!r}, not {wdl}")
            check(dtz_line.startswith("Tablebases DTZ: %4d (" % dtz), f"{fen}: {dtz_line!r}, not {dtz}")
            check("Failed" not in wdl_line + dtz_line, f"{fen}: {wdl_line!r} {dtz_line!r}")

        # A directory whose name is not ASCII, as users' folders often are.
        with tempfile.TemporaryDirectory() as scratch:
            folder = os.path.join(scratch, "Endspiele ÄÖÜ ß é 表")
            os.mkdir(folder)
            for name in ("KQvK.rtbw", "KQvK.rtbz"):
                shutil.copyfile(os.path.join(syzygy, name), os.path.join(folder, name))
            engine.send("setoption name SyzygyPath value " + folder)
            found = engine.read_until("info string Found ")
            check(found[-1] == "info string Found 1 tablebases", f"{found[-1]!r} for {folder}")
            wdl_line, dtz_line = tablebase_lines(engine, "8/8/8/6Q1/8/K7/8/1k6 w - - 0 1")
            check(wdl_line.startswith("Tablebases WDL:  Win (Success)"), wdl_line)
            check(dtz_line.startswith("Tablebases DTZ:    3 (Success)"), dtz_line)
            # The tables are unmapped before the folder goes.
            engine.send("setoption name SyzygyPath value <empty>")
            engine.send("isready")
            engine.read_until("readyok")

    # A debug log whose name is not ASCII: the whole dialogue from here on
    # lands in it.
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "Protokoll äöü 記録.txt")
        engine.send("setoption name Debug Log File value " + log)
        engine.send("isready")
        engine.read_until("readyok")
        engine.send("quit")
        status = engine.process.wait(timeout=TIMEOUT)
        check(status == 0, f"exit status {status}")
        check(os.path.exists(log), f"no debug log at {log}")
        with open(log, encoding="utf-8", newline="") as f:
            logged = f.read().replace("\r\n", "\n").splitlines()
        check(">> isready" in logged and "<< readyok" in logged, f"debug log holds {logged}")
    return len(sample) if syzygy else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--syzygy", help="directory of the Syzygy tables and probes.tsv")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--system", help="the system that \"compiler\" names")
    parser.add_argument("--kernels", default="", help="the network kernels it may name, comma-separated")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    syzygy = args.syzygy
    if syzygy and not os.path.exists(os.path.join(syzygy, "probes.tsv")):
        if os.environ.get("CI"):
            print(f"uci_dialogue: Syzygy test tables missing at {syzygy}", file=sys.stderr)
            return 1
        print(f"uci_dialogue: no tables at {syzygy}; the tablebase part is left out")
        syzygy = None
    try:
        probed = dialogue(args.command, os.path.abspath(syzygy) if syzygy else None, args.windows, args.system,
                          args.kernels.split(","))
    except Failure as failure:
        print(f"uci_dialogue: FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"uci_dialogue: passed ({probed} tablebase positions probed)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
