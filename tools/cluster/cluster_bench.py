#!/usr/bin/env python3
"""Speed of the cluster engine against one process with the same cores.

Searches the same positions to a fixed depth with each layout and prints,
per layout, the time to reach the depth and the nodes per second (the nodes
of the last info line: summed over the ranks). Layouts: 1 process with 4
threads (the default build), 4 ranks of 1 thread and 2 ranks of 2 threads
(the cluster build through mpirun, all ranks on this machine).

  tools/cluster/cluster_bench.py [--depth 16] [--hash 64] [--positions 8]
      [--engine build/brenvik] [--cluster build-cluster/brenvik]

A figure-printing tool, not a test: the times depend on the machine's load.
"""

import argparse
import os
import subprocess
import sys
import time

POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
    "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
    "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
    "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "8/pp2r1k1/2p1p3/3pP2p/1P1P1P1P/P5KR/8/8 w - - 0 1",
    "r3k2r/3nnpbp/q2pp1p1/p7/Pp1PPPP1/4BNN1/1P5P/R2Q1RK1 w kq - 0 16",
]

MPIRUN_OPTIONS = ["--oversubscribe", "--bind-to", "none"]


class Engine:
    def __init__(self, command):
        env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1, env=env)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, prefix):
        """Lines up to and including the first that starts with prefix."""
        lines = []
        for line in self.process.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines
        raise RuntimeError("the engine ended before '%s'" % prefix)

    def close(self):
        self.send("quit")
        self.process.stdin.close()
        self.process.wait(timeout=60)


def nodes_of(lines):
    for line in reversed(lines):
        words = line.split()
        if line.startswith("info") and "nodes" in words:
            return int(words[words.index("nodes") + 1])
    return 0


def run_layout(command, threads, hash_mb, depth, positions):
    engine = Engine(command)
    engine.send("uci")
    engine.wait_for("uciok")
    engine.send("setoption name Threads value %d" % threads)
    engine.send("setoption name Hash value %d" % hash_mb)
    results = []
    for fen in positions:
        engine.send("ucinewgame")
        engine.send("position fen " + fen)
        engine.send("isready")
        engine.wait_for("readyok")
        start = time.monotonic()
        engine.send("go depth %d" % depth)
        lines = engine.wait_for("bestmove")
        elapsed = time.monotonic() - start
        results.append((elapsed, nodes_of(lines)))
    engine.close()
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--depth", type=int, default=16)
    parser.add_argument("--hash", type=int, default=64, help="MB of table per process")
    parser.add_argument("--positions", type=int, default=8)
    parser.add_argument("--engine", default="build/brenvik")
    parser.add_argument("--cluster", default="build-cluster/brenvik")
    parser.add_argument("--mpirun", default="mpirun")
    args = parser.parse_args()
    positions = POSITIONS[: max(1, min(args.positions, len(POSITIONS)))]

    layouts = [
        ("1 process x 4 threads", [args.engine], 4),
        ("4 ranks x 1 thread", [args.mpirun, "-np", "4"] + MPIRUN_OPTIONS + [args.cluster], 1),
        ("2 ranks x 2 threads", [args.mpirun, "-np", "2"] + MPIRUN_OPTIONS + [args.cluster], 2),
    ]
    print("depth %d, %d positions, Hash %d MB per process" % (args.depth, len(positions), args.hash))
    print("%-24s %12s %14s %12s   %s" % ("layout", "total s", "nodes", "nodes/s", "seconds per position"))
    for name, command, threads in layouts:
        results = run_layout(command, threads, args.hash, args.depth, positions)
        seconds = sum(r[0] for r in results)
        nodes = sum(r[1] for r in results)
        per_position = " ".join("%.2f" % r[0] for r in results)
        print("%-24s %12.2f %14d %12d   %s" % (name, seconds, nodes, nodes / seconds, per_position))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
