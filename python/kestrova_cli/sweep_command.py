"""`kestrova sweep`: the future width at every step for several budgets, side by side."""

from __future__ import annotations

import argparse
import math
import sys
from typing import Any

from .help_text import describe

# More budgets than this make neither a readable table nor a readable chart.
MAX_BUDGETS = 100
BUDGETS_FORMS = "a list A,B,C or a range START:STOP:STEP"


def parse_budgets(text: str) -> list[float]:
    """ "10,20,40" or "0:100:10" (STOP included); every number finite except "inf"."""
    try:
        if ":" in text:
            start, stop, step = (float(part) for part in text.split(":"))
            if not (math.isfinite(start) and math.isfinite(stop) and step > 0):
                raise ValueError
            if not math.isfinite(step):
                raise ValueError
            # Index times step, not repeated adding, so 0.1 steps do not drift; the small
            # allowance keeps STOP when rounding lands just past it.
            count = math.floor((stop - start) / step + 1e-9) + 1
            if count < 1:
                raise ValueError
            budgets = [start + i * step for i in range(min(count, MAX_BUDGETS + 1))]
        else:
            budgets = [float(part) for part in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not {BUDGETS_FORMS}: {text!r}") from None
    if any(math.isnan(b) for b in budgets):
        raise argparse.ArgumentTypeError(f"not {BUDGETS_FORMS}: {text!r}")
    if len(budgets) > MAX_BUDGETS:
        raise argparse.ArgumentTypeError(f"more than {MAX_BUDGETS} budgets: {text!r}")
    return budgets


def configure(parser: argparse.ArgumentParser) -> None:
    describe(
        parser,
        (
            "Run the analysis once per budget and show the future width at every step: a table "
            "coloured by status (budgets down, steps across), a chart with a line per budget, "
            "or CSV."
        ),
        [
            "kestrova sweep scenario.json --budgets 10,20,40",
            "kestrova sweep scenario.json --budgets 0:100:10 --svg sweep.svg",
        ],
        [
            "0  every analysis ran",
            "1  the document does not read or the analysis rejects it (invalid_schema)",
        ],
    )
    parser.add_argument(
        "--budgets",
        type=parse_budgets,
        required=True,
        metavar="LIST",
        help=f"the budgets: {BUDGETS_FORMS} (STOP included)",
    )
    output = parser.add_mutually_exclusive_group()
    output.add_argument(
        "--csv",
        action="store_true",
        help="print CSV: budget, t, step_budget, future_width, status",
    )
    output.add_argument(
        "--svg", metavar="FILE", help="write a chart with a line per budget (- for stdout)"
    )


def _table(results: list[Any], budgets: list[float], palette: Any) -> list[str]:
    """Budgets down, steps across; split into blocks of steps that fit the terminal."""
    from .numbers import format_amount
    from .terminal import terminal_width

    mark = "~" if results[0]["is_approximate"] else ""
    steps = [s["t"] for s in results[0]["timeline"]]
    cells = [[f"{mark}{s['future_width']}" for s in r["timeline"]] for r in results]
    labels = [format_amount(b) for b in budgets]
    label_width = max(len("budget"), *(len(x) for x in labels))
    cell_width = max([len(f"t={t}") for t in steps] + [len(c) for row in cells for c in row])
    per_block = max(1, (terminal_width() - label_width) // (cell_width + 2))
    lines: list[str] = []
    for first in range(0, len(steps), per_block):
        if lines:
            lines.append("")
        block = list(range(first, min(first + per_block, len(steps))))
        lines += _block(results, labels, cells, steps, block, palette)
    return lines


def _block(
    results: list[Any],
    labels: list[str],
    cells: list[list[str]],
    steps: list[int],
    block: list[int],
    palette: Any,
) -> list[str]:
    """The table of the steps in `block`, each width coloured by its step's status."""
    from .table import render_table

    def style(row: int, column: int, cell: str) -> str:
        if column == 0:
            return cell
        return str(palette.status(cell, results[row]["timeline"][block[column - 1]]["status"]))

    return render_table(
        ["budget"] + [f"t={steps[i]}" if i == block[0] else str(steps[i]) for i in block],
        [[labels[r]] + [cells[r][i] for i in block] for r in range(len(results))],
        [True] * (len(block) + 1),
        style,
        palette.bold,
    )


def main(args: argparse.Namespace) -> int:
    from .engine import compile_scenario
    from .errors import CliError
    from .output import write_text
    from .result_document import INVALID_SCHEMA_VERDICT, parse_result
    from .scenario_file import read_scenario
    from .terminal import Palette, wants_colour, wrap

    source = read_scenario(args.scenario)
    compiled = compile_scenario(source)
    budgets: list[float] = args.budgets
    results = [parse_result(doc.decode("utf-8")) for doc in compiled.simulate(budgets)]
    if results[0]["verdict"] == INVALID_SCHEMA_VERDICT:
        raise CliError(f"{source.display_name}: {results[0]['recommendation']}")
    step_budgets = [
        [compiled.step_budget(b, s["t"]) for s in r["timeline"]]
        for b, r in zip(budgets, results, strict=True)
    ]
    title = source.title()
    if args.csv:
        from .csv_output import write_rows

        write_rows(
            ("budget", "t", "step_budget", "future_width", "status"),
            (
                (budget, s["t"], left, s["future_width"], s["status"])
                for budget, r, lefts in zip(budgets, results, step_budgets, strict=True)
                for s, left in zip(r["timeline"], lefts, strict=True)
            ),
        )
    elif args.svg is not None:
        from .output import write_file
        from .sweep_chart import render_sweep_chart

        write_file(args.svg, render_sweep_chart(results, budgets, title))
    if args.csv or args.svg == "-":
        return 0
    palette = Palette(wants_colour(args.color, sys.stdout))
    mode = results[0]["calculation_mode"]
    heading = f"{title} — future width by budget and step (horizon {compiled.horizon}, {mode})"
    lines = [palette.bold(line) for line in wrap(heading)]
    lines += [""] + _table(results, budgets, palette)
    if results[0]["is_approximate"]:
        lines += ["", "~ the widths are estimates; in this mode they do not depend on the budget"]
    write_text("\n".join(lines) + "\n")
    return 0
