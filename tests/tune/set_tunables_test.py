#!/usr/bin/env python3
"""The script that writes tuned values into the headers: the engine's own
defaults leave the real headers byte for byte as they are, changed values
land in the right declarations in their own units, and a name that no header
declares changes nothing.

    set_tunables_test.py SOURCE_DIR TUNING_ENGINE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = TUNING_ENGINE = ""
HEADERS = ["src/search/parameters.h", "src/eval/hybrid.h"]


def script():
    return os.path.join(SOURCE_DIR, "tools/match/set_tunables.py")


class SetTunables(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.headers = []
        for header in HEADERS:
            copy = os.path.join(self.folder, os.path.basename(header))
            shutil.copy(os.path.join(SOURCE_DIR, header), copy)
            self.headers.append(copy)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_script(self, values):
        path = os.path.join(self.folder, "values.txt")
        with open(path, "w") as f:
            f.write(values)
        return subprocess.run([sys.executable, script(), path] + self.headers, capture_output=True, text=True)

    def text(self, index=0):
        with open(self.headers[index]) as f:
            return f.read()

    def test_the_engine_defaults_leave_the_headers_unchanged(self):
        listing = subprocess.run([TUNING_ENGINE, "tunables"], capture_output=True, text=True, check=True).stdout
        values = "".join(f"{w[0]} {w[1]}\n" for w in (line.split() for line in listing.splitlines()) if len(w) == 5)
        self.assertGreater(values.count("\n"), 100)
        done = self.run_script(values)
        self.assertEqual(done.returncode, 0, done.stderr)
        for header, copy in zip(HEADERS, self.headers):
            with open(os.path.join(SOURCE_DIR, header)) as original, open(copy) as rewritten:
                self.assertEqual(original.read(), rewritten.read(), header)

    def test_changed_values_land_in_their_declarations_in_their_own_units(self):
        # Both forms spsa_tune and a hand-written file use; reals are spins.
        done = self.run_script("constexpr int CHILD_FUTILITY_MARGIN = 250;\n"
                               "REDUCTION_BASE 205\n"
                               "constexpr int SUDDEN_OPT_BASE = 90;\n"
                               "HIT_RATE_LOW 1800000\n"
                               "BLEND_CLASSICAL_BASE 700\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        text = self.text()
        self.assertIn("TUNABLE(int, CHILD_FUTILITY_MARGIN, 250, 80, 400, 15);", text)
        self.assertIn("TUNABLE_REAL(double, REDUCTION_BASE, 20.5, 14, 30, 1.0, 10);", text)
        self.assertIn("TUNABLE_REAL(double, SUDDEN_OPT_BASE, 0.009, ", text)
        self.assertIn("TUNABLE(uint64_t, HIT_RATE_LOW, 1800000, ", text)
        self.assertIn("TUNABLE(int, BLEND_CLASSICAL_BASE, 700, ", self.text(1))

    def test_an_unknown_name_changes_nothing(self):
        before = [self.text(0), self.text(1)]
        done = self.run_script("CHILD_FUTILITY_MARGIN 250\nNO_SUCH_NUMBER 3\n")
        self.assertEqual(done.returncode, 1)
        self.assertIn("NO_SUCH_NUMBER", done.stderr)
        self.assertEqual([self.text(0), self.text(1)], before)

    def test_a_line_that_is_not_a_value_is_refused(self):
        done = self.run_script("CHILD_FUTILITY_MARGIN two hundred\n")
        self.assertNotEqual(done.returncode, 0)


if __name__ == "__main__":
    SOURCE_DIR, TUNING_ENGINE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
