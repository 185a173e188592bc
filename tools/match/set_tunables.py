#!/usr/bin/env python3
"""Writes tuned values into the TUNABLE declarations of the given headers.

    tools/match/set_tunables.py VALUES HEADER...

VALUES holds one value a line, either as spsa_tune prints them at the end
("constexpr int NAME = 123;") or as "NAME 123". The numbers are spins: a
TUNABLE_REAL declaration gets spin / scale. Names no header declares are
reported and make the exit status 1; the headers are rewritten only when
every name was found.
"""
import re
import sys

DECLARATION = re.compile(
    r"(?P<head>TUNABLE(?P<real>_REAL)?\(\s*(?P<type>[\w:]+),\s*(?P<name>\w+),\s*)(?P<value>[^,]+)"
    r"(?P<tail>(?:,[^,)]+){3}(?:,\s*(?P<scale>[^,)]+))?\))")
VALUE_LINE = re.compile(r"^\s*(?:constexpr\s+\w+\s+)?(?P<name>\w+)\s*(?:=\s*)?(?P<value>-?[0-9.eE+-]+)\s*;?\s*$")


def read_values(text):
    values = {}
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        match = VALUE_LINE.match(line)
        if not match:
            raise ValueError(f"line {number}: not a value: {line!r}")
        values[match["name"]] = float(match["value"])
    return values


def real_text(spin, scale):
    """The shortest decimal that is spin / scale."""
    value = spin / scale
    for digits in range(0, 17):
        text = f"{value:.{digits}f}"
        if float(text) == value:
            return text if "." in text else text + ".0"
    return repr(value)


def declared_number(text):
    """The number a declaration's value text stands for: a literal, or a
    product of whole numbers plus one (as in 537 * 4096 + 1); None otherwise."""
    text = text.strip()
    if re.fullmatch(r"-?\d+(\s*\*\s*\d+)*(\s*\+\s*\d+)?", text):
        total, _, plus = text.partition("+")
        product = 1
        for factor in total.split("*"):
            product *= int(factor)
        return product + (int(plus) if plus else 0)
    try:
        return float(text)
    except ValueError:
        return None


def rewrite(text, values, found):
    def replace(match):
        name = match["name"]
        if name not in values:
            return match[0]
        found.add(name)
        spin = round(values[name])
        scale = int(match["scale"]) if match["real"] else 1
        if declared_number(match["value"]) == spin / scale:
            return match[0]  # unchanged: keep the text as written
        new = real_text(spin, scale) if match["real"] else str(spin)
        return match["head"] + new + match["tail"]

    return DECLARATION.sub(replace, text)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1]) as f:
            values = read_values(f.read())
    except (OSError, ValueError) as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 1
    found = set()
    rewritten = {}
    for path in argv[2:]:
        with open(path) as f:
            rewritten[path] = rewrite(f.read(), values, found)
    missing = sorted(set(values) - found)
    if missing:
        print("not declared in the headers: " + " ".join(missing), file=sys.stderr)
        return 1
    for path, text in rewritten.items():
        with open(path, "w") as f:
            f.write(text)
    print(f"set {len(found)} values")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
