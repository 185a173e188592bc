#!/usr/bin/env python3
"""Runs the whole network pipeline within a time budget: self-play data,
training, export with its engine check, and a short verification match of
the new network against the engine's built-in one.

    pipeline.py --work DIR [--budget SECONDS] [--threads N] [--nodes N]
                [--openings FILE] [--tools DIR] [--engine PATH] [--games N]
    pipeline.py --smoke --work DIR ...    (a run of well under two minutes)

Every step's output goes to DIR/<step>.log; DIR/report.txt collects the
figures. The exit status is 0 only if every step succeeded, the engine read
the exported network exactly, and the match saw no crash, illegal move or
time loss.
"""

import argparse
import os
import re
import subprocess
import sys
import time

# The repository root: this script lives in tools/training/.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_step(name, command, work, timeout):
    """Runs one tool, keeps its output in a log, returns (status, output)."""
    log_path = os.path.join(work, name + ".log")
    started = time.monotonic()
    with open(log_path, "w") as log:
        log.write("$ " + " ".join(command) + "\n")
        log.flush()
        try:
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=timeout, text=True)
        except subprocess.TimeoutExpired as expired:
            text = expired.stdout or ""
            if isinstance(text, bytes):
                text = text.decode(errors="replace")
            log.write(text)
            return 124, text
        log.write(done.stdout)
    elapsed = time.monotonic() - started
    print("[pipeline] %s finished in %.1f s with status %d" % (name, elapsed, done.returncode), flush=True)
    return done.returncode, done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True, help="directory for data, network, logs and report")
    parser.add_argument("--budget", type=float, default=3600, help="seconds for the whole run")
    parser.add_argument("--smoke", action="store_true", help="tiny budget, for the test suite")
    parser.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--nodes", type=int, default=3000, help="self-play nodes per move")
    parser.add_argument("--openings", default=os.path.join(ROOT, "..", "shared", "openings", "balanced.epd"))
    parser.add_argument("--tools", default=os.path.join(ROOT, "build", "tools"))
    parser.add_argument("--engine", default=os.path.join(ROOT, "build", "brenvik"))
    parser.add_argument("--games", type=int, default=200, help="verification games")
    parser.add_argument("--match-nodes", type=int, default=20000, help="nodes per move in the verification match")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()

    if args.smoke:
        args.budget = min(args.budget, 16)
        args.threads = min(args.threads, 2)
        args.nodes = 800
        args.games = 4
        args.match_nodes = 300

    work = os.path.abspath(args.work)
    data_dir = os.path.join(work, "data")
    os.makedirs(data_dir, exist_ok=True)
    network = os.path.join(work, "trained.nnue")
    openings = []
    if os.path.isfile(args.openings):
        openings = ["--openings", args.openings]
    elif os.environ.get("CI"):
        print("[pipeline] the openings file %s is missing" % args.openings, file=sys.stderr)
        return 1
    else:
        print("[pipeline] no openings file; starting games from the initial position", flush=True)

    def tool(name):
        return os.path.join(args.tools, name)

    # The budget: most of it for data, a third of that for training, the rest
    # for the match; the match has a hard limit of its own so a slow engine
    # cannot overrun.
    datagen_seconds = max(1.0, args.budget * 0.55)
    train_seconds = max(1.0, args.budget * 0.25)
    report = []

    status, out = run_step("datagen", [tool("datagen"), "--out", data_dir, "--threads", str(args.threads),
                                       "--nodes", str(args.nodes), "--time", str(datagen_seconds),
                                       "--seed", str(args.seed), "--quiet"] + openings,
                           work, datagen_seconds + 120)
    report.append(out.strip())
    if status != 0:
        print("[pipeline] data generation failed; see datagen.log", file=sys.stderr)
        return 1

    train = [tool("train"), "--data", data_dir, "--out", network, "--threads", str(args.threads),
             "--time", str(train_seconds), "--seed", str(args.seed), "--keep-best",
             "--checkpoint", os.path.join(work, "checkpoint.bin"), "--curve", os.path.join(work, "curve.csv")]
    if args.smoke:
        train += ["--batch", "1024", "--pool", "8192", "--loaders", "1", "--validation-permille", "100"]
    status, out = run_step("train", train, work, train_seconds + 300)
    report.append(out.strip())
    if status != 0 or not os.path.isfile(network):
        print("[pipeline] training or export failed; see train.log", file=sys.stderr)
        return 1
    if not re.search(r"differs from the integer reference on 0 of", out):
        print("[pipeline] the engine did not reproduce the exported network; see train.log", file=sys.stderr)
        return 1

    match = [tool("match"), "--engine", "name=trained", "cmd=" + args.engine, "option.EvalFile=" + network,
             "--engine", "name=builtin", "cmd=" + args.engine, "--games", str(args.games),
             "--concurrency", str(max(1, args.threads)), "--nodes", str(args.match_nodes),
             "--pgn", os.path.join(work, "match.pgn"), "--seed", str(args.seed), "--quiet"]
    match += openings if openings else ["--startpos"]
    match_seconds = max(60.0, args.budget * 0.2)
    status, out = run_step("match", match, work, match_seconds + 600)
    report.append(out.strip())
    with open(os.path.join(work, "report.txt"), "w") as f:
        f.write("\n\n".join(report) + "\n")
    if status != 0:
        print("[pipeline] the verification match failed; see match.log", file=sys.stderr)
        return 1
    print(out.strip())
    faults = re.findall(r"(illegal moves|crashes|time losses|no answer) (\d+)", out)
    if faults:
        print("[pipeline] engine faults in the verification match: %s" % faults, file=sys.stderr)
        return 1
    print("[pipeline] done: %s" % network)
    return 0


if __name__ == "__main__":
    sys.exit(main())
