"""How long the command line tool takes to start: `kestrova --help` and `kestrova run --help`
beside a bare interpreter and one that only imports argparse, run interleaved in one loop so
the ratios compare like with like. The target for `kestrova --help` is under 100 ms. Prints
medians; run with the installed tool (or the checkout's python/ on PYTHONPATH)."""

import statistics
import subprocess
import sys
import time

RUNS = 31
TOOL = [
    "-c",
    (
        "import sys; sys.argv[0] = 'kestrova'; from kestrova_cli.__main__ import main; "
        "sys.exit(main())"
    ),
]
CASES = {
    "python -c pass": ["-c", "pass"],
    "python -c 'import argparse'": ["-c", "import argparse"],
    "kestrova --help": [*TOOL, "--help"],
    "kestrova run --help": [*TOOL, "run", "--help"],
}


def main():
    times = {name: [] for name in CASES}
    for _ in range(RUNS):
        for name, args in CASES.items():
            start = time.perf_counter()
            subprocess.run([sys.executable, *args], stdout=subprocess.DEVNULL, check=True)
            times[name].append(time.perf_counter() - start)
    bare = statistics.median(times["python -c pass"])
    for name, samples in times.items():
        median = statistics.median(samples)
        print(f"cli startup  {name:28s} median {median * 1e3:6.1f} ms  {median / bare:4.2f}x bare")


if __name__ == "__main__":
    main()
