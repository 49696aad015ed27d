#!/usr/bin/env python3
"""The times that the README and the command line's manuals quote against
docs/performance.md's measured tables.

Every duration in a paragraph about an ATmega328P, an ATtiny4313 or an
FT232R must be one the tables hold: "N s" within a second of a measured
time, "about N min" that time in whole minutes. An FT232R is said to take
"seconds" only beside --hold-us auto, and the README names -P ftdi and
sim-ft232r.

    check_quoted_figures.py ROOT       the project's documents
    check_quoted_figures.py --self-test   documents made to fail, which must
"""

import re
import sys
from pathlib import Path

QUOTING = ["README.md", "docs/command-line.md", "packaging/tarnwick-cli.1.in"]
SUBJECTS = re.compile(r"ATmega328P|mega328p|ATtiny4313|FT232R|ftdi", re.IGNORECASE)
SECONDS = re.compile(r"(?<![\d.,])(\d+(?:\.\d+)?) s\b")
MINUTES = re.compile(r"(?<![\d.,])(\d+) (?:min|minutes)\b")
# Measured times: "281.2 s (+1.0%)" in the ATmega328P's rows, "290.1 s" in
# the FT232R's, "40.0 s" by hand; a run over an hour ("3903 s") too.
MEASURED = re.compile(r"\|\s*(\d+(?:\.\d+)?) s\b")
# Waits under two seconds (the calibration's 0.5 s) are no job's time.
SHORTEST_JOB_S = 2.0


def measured_times(performance):
    times = []
    for line in performance.splitlines():
        if line.startswith("|") and ("wall time" in line or "sim-ft232r" in line or "by hand" in line
                                     or "libftdi" in line):
            times += [float(value) for value in MEASURED.findall(line)]
    return times


def plain_text(text):
    """The manual page's roff as words: escapes and requests dropped."""
    text = text.replace("\\ ", " ").replace("\\(mcs", "µs").replace("\\-", "-")
    text = re.sub(r"\\f[BIRP]", "", text)
    text = re.sub(r"\\\(\w\w", "", text)
    text = re.sub(r"^\.(?:B|I|BR|RB|BI|IB|IR|RI)\s+", "", text, flags=re.MULTILINE)
    return text


def paragraphs(text):
    text = re.sub(r"^\.(?:PP|TP|IP|SH|SS)\b.*$", "", text, flags=re.MULTILINE)
    return [" ".join(block.split()) for block in re.split(r"\n\s*\n", text) if block.strip()]


def problems_in(name, text, times):
    found = []
    for paragraph in paragraphs(plain_text(text)):
        if "ten minutes" in paragraph:
            found.append(f"{name}: \"ten minutes\", which no table measured: {paragraph[:80]}")
        if not SUBJECTS.search(paragraph):
            continue
        for value in SECONDS.findall(paragraph):
            seconds = float(value)
            if seconds >= SHORTEST_JOB_S and not any(abs(seconds - t) <= 1.0 for t in times):
                found.append(f"{name}: {value} s is no measured time: {paragraph[:80]}")
        for value in MINUTES.findall(paragraph):
            if not any(round(t / 60) == int(value) for t in times):
                found.append(f"{name}: {value} min is no measured time: {paragraph[:80]}")
        for sentence in re.split(r"(?<=[.;])\s", paragraph):
            if "FT232R" in sentence and re.search(r"\bseconds\b", sentence) and "auto" not in sentence:
                found.append(f"{name}: an FT232R in seconds without --hold-us auto: {sentence[:80]}")
    return found


def check(documents, performance):
    times = measured_times(performance)
    if not times:
        return ["docs/performance.md: no measured times found"]
    found = []
    for name, text in documents.items():
        found += problems_in(name, text, times)
    readme = documents.get("README.md", "")
    for needed in ("-P ftdi", "sim-ft232r"):
        if needed not in readme:
            found.append(f"README.md: does not name {needed}")
    return found


def self_test():
    performance = "| wall time | 281.2 s (+1.0%) | 13.7 s |\n| sim-ft232r | auto | 14.9 s |\n"
    good = {"README.md": "An ATmega328P image takes about 5 min (281 s), 14 s with auto.\n"
                         "-P ftdi and sim-ft232r.\n"}
    bad = {
        "README.md": "A 14 KiB ATmega328P image takes some ten minutes.\n\n"
                     "An FT232R adapter is clocked from a buffer: seconds.\n\n"
                     "An ATmega328P takes about 10 min, or 200 s.\n",
        "packaging/tarnwick-cli.1.in": ".PP\nA whole ATmega328P takes 90\\ s at 100\\ \\(mcs.\n",
    }
    # Ten minutes, seconds without auto, 10 min, 200 s, 90 s, no -P ftdi, no sim-ft232r.
    expected = 7
    got = check(bad, performance)
    if check(good, performance) or len(got) != expected:
        print("self-test failed:", *got, sep="\n  ")
        return 1
    print("self-test: the bad documents gave", len(got), "problems, the good none")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = Path(sys.argv[1])
    documents = {name: (root / name).read_text(encoding="utf-8") for name in QUOTING}
    found = check(documents, (root / "docs/performance.md").read_text(encoding="utf-8"))
    for problem in found:
        print(problem)
    if not found:
        print("the quoted figures are those docs/performance.md measured")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
