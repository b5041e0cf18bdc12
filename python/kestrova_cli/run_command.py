"""`kestrova run`: the local analysis, as a report for a person, JSON, CSV or a chart."""

from __future__ import annotations

import argparse
import sys

from .help_text import describe
from .numbers import parse_number

BUDGET_HELP = (
    "budget for the analysis (default: the first resource's initial value, "
    "or unlimited without resources)"
)
STDOUT = "-"


def configure(parser: argparse.ArgumentParser) -> None:
    describe(
        parser,
        (
            "Run the local analysis and show its timeline (the budget left at each step, the "
            "future width and its status) and its verdict."
        ),
        [
            "kestrova run scenario.json --budget 40",
            "kestrova run scenario.json --svg chart.svg    # or --svg - for standard output",
        ],
        [
            "0  the analysis ran",
            "1  the document does not read or the analysis rejects it (invalid_schema)",
        ],
    )
    parser.add_argument("--budget", type=parse_number, metavar="B", help=BUDGET_HELP)
    output = parser.add_mutually_exclusive_group()
    output.add_argument("--json", action="store_true", help="print the result document as it is")
    output.add_argument(
        "--csv", action="store_true", help="print one CSV row per step, with the step's budget"
    )
    parser.add_argument(
        "--svg", metavar="FILE", help="write a chart of the timeline to FILE (- for stdout)"
    )


def main(args: argparse.Namespace) -> int:
    from .engine import compile_scenario
    from .errors import CliError
    from .output import write_document, write_text
    from .result_document import INVALID_SCHEMA_VERDICT, parse_result
    from .scenario_file import read_scenario

    if args.svg == STDOUT and (args.json or args.csv):
        raise CliError(
            "--svg - writes the chart to standard output: leave out --json and --csv",
            exit_status=2,
        )
    source = read_scenario(args.scenario)
    compiled = compile_scenario(source)
    answer = compiled.simulate([args.budget])[0].decode("utf-8")
    result = parse_result(answer)
    budget = compiled.effective_budget(args.budget)
    budgets = [compiled.step_budget(args.budget, step["t"]) for step in result["timeline"]]
    title = source.title()

    if args.json:
        write_document(answer)
    elif args.csv:
        from .csv_output import write_timeline_csv

        write_timeline_csv(result, budgets)
    elif args.svg != STDOUT:
        from .numbers import format_amount
        from .report import render_report
        from .terminal import Palette, wants_colour

        palette = Palette(wants_colour(args.color, sys.stdout))
        heading = f"{title} — horizon {compiled.horizon}"
        if result["timeline"]:  # a rejected scenario has no budget to speak of
            heading += f", budget {format_amount(budget)}"
        write_text(render_report(result, budgets, heading, palette))

    if result["verdict"] == INVALID_SCHEMA_VERDICT:
        raise CliError(f"{source.display_name}: {result['recommendation']}")
    if args.svg is not None:
        from .chart import render_chart
        from .output import write_file

        write_file(args.svg, render_chart(result, budgets, budget, title))
    return 0
