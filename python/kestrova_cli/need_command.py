"""`kestrova need`: the smallest budget that keeps at least N states open at step T, exact."""

from __future__ import annotations

import argparse
import math
import sys
from collections.abc import Callable
from typing import Any

from .help_text import describe

# How many distinct widths the curve shows on each side of the answer.
_CURVE_SIDE = 3


def _whole_number(least: int, what: str) -> Callable[[str], int]:
    """An argparse type: a whole number of at least `least`, else "not <what>"."""

    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            value = least - 1
        if value < least:
            raise argparse.ArgumentTypeError(f"not {what}: {text!r}")
        return value

    return parse


def configure(parser: argparse.ArgumentParser) -> None:
    describe(
        parser,
        (
            "Print the smallest budget that keeps at least N states open at step T, and the width "
            "at step T for budgets around it. The answer is exact: it comes from the least cost "
            "of every reachable state, found in one search."
        ),
        [
            "kestrova need scenario.json --width 20 --at 6",
            "kestrova need scenario.json --width 21 --at 0   # still safe at the start",
        ],
        [
            "0  a budget keeps N states open at step T",
            "1  no budget can (the reason is printed), or the document does not read",
        ],
    )
    parser.add_argument(
        "--width",
        type=_whole_number(1, "a whole number of at least 1"),
        required=True,
        metavar="N",
        help="states to keep open",
    )
    parser.add_argument(
        "--at",
        type=_whole_number(0, "a step number"),
        required=True,
        metavar="T",
        help="the step (0 to the horizon)",
    )


def exact_costs(compiled: Any) -> list[float] | None:
    """The least cost of every reachable state, ascending; None when the widths do not follow
    from them (Continuous mode, negative costs). Raises ValueError with the analysis's message
    for a scenario it rejects."""
    if compiled.mode == "Continuous":
        rejected_unless_valid(compiled)
        return None
    if compiled.has_negative_costs:
        return None
    return list(compiled.least_costs())


def why_impossible(compiled: Any, costs: list[float] | None, width: int, t: int) -> str | None:
    """Why no budget keeps `width` states open at step t, or None when one does."""
    if costs is None and compiled.mode == "Continuous":
        return (
            "the analysis runs in Continuous mode, where the future width is an estimate from "
            "the geometric model that does not depend on the budget"
        )
    if costs is None:
        return "some action has a negative cost, so least costs and exact budgets are undefined"
    horizon = compiled.horizon
    if t == horizon and horizon > 0:
        return (
            f"step {t} is the horizon, where the budget left is 0 whatever the budget, "
            "so no state stays open"
        )
    if width > len(costs):
        return (
            f"only {len(costs)} state{'' if len(costs) == 1 else 's'} can be reached with any "
            f"budget, fewer than {width}"
        )
    return None


def rejected_unless_valid(compiled: Any) -> None:
    """Raises ValueError with the recommendation when the analysis rejects the scenario."""
    import json

    result = json.loads(compiled.simulate([None])[0])
    if result["verdict"] == "invalid_schema":
        raise ValueError(result["recommendation"])


def curve(
    compiled: Any, costs: list[float], width: int, t: int
) -> list[tuple[float, bool, int, str]]:
    """(budget, whether it opens states reached at no cost, width at t, status) at the
    budgets where the width changes, around the
    smallest budget for `width`: from each of these budgets up to the next, the width stays
    as shown. Width and status come from the analysis's own result at each budget."""
    import json

    # The k-th least cost opens a new width where the next state costs more.
    widths = [k for k in range(1, len(costs) + 1) if k == len(costs) or costs[k] != costs[k - 1]]
    at = next(i for i, k in enumerate(widths) if k >= width)
    nearby = widths[max(0, at - _CURVE_SIDE) : at + _CURVE_SIDE + 1]
    budgets = [compiled.smallest_budget(k, t) for k in nearby]
    steps = [json.loads(doc)["timeline"][t] for doc in compiled.simulate(budgets)]
    return [
        (b, costs[k - 1] == 0.0, s["future_width"], s["status"])
        for k, b, s in zip(nearby, budgets, steps, strict=True)
    ]


def main(args: argparse.Namespace) -> int:
    from .engine import compile_scenario
    from .errors import CliError
    from .numbers import exact_number
    from .output import write_text
    from .scenario_file import read_scenario
    from .table import render_table
    from .terminal import Palette, wants_colour, wrap

    source = read_scenario(args.scenario)
    compiled = compile_scenario(source)
    horizon = compiled.horizon
    if args.at > horizon:
        raise CliError(f"--at {args.at} is after the horizon ({horizon})", exit_status=2)
    palette = Palette(wants_colour(args.color, sys.stdout))
    states = "state" if args.width == 1 else "states"
    question = (
        f"{source.title()}: at least {args.width} {states} open at t = {args.at} of {horizon}"
    )
    lines = [palette.bold(line) for line in wrap(question)]
    try:
        costs = exact_costs(compiled)
        reason = why_impossible(compiled, costs, args.width, args.at)
        answer = None if reason else compiled.smallest_budget(args.width, args.at)
    except ValueError as exc:
        raise CliError(f"{source.display_name}: {exc}") from None
    if answer is None or costs is None:
        lines += wrap(f"No budget can do it: {reason or 'no budget reaches that width'}.")
        write_text("\n".join(lines) + "\n")
        return 1

    if costs[args.width - 1] == 0.0:
        lines += wrap(
            "Smallest budget: any budget above 0. These states cost nothing to reach, but a "
            "step keeps states open only while some budget is left."
        )
    else:
        step = compiled.step_budget(answer, args.at)
        lines += wrap(
            f"Smallest budget: {exact_number(answer)} (at t = {args.at} the budget left is "
            f"{exact_number(step)}); any smaller budget keeps fewer states open."
        )
    default = compiled.effective_budget(None)
    if math.isfinite(default):
        enough = "enough" if default >= answer else "not enough"
        lines += wrap(f"The default budget, {exact_number(default)}, is {enough}.")
    lines.append("")
    lines.append(f"Width at t = {args.at} from each budget on:")
    rows, statuses = [], []
    for budget, free, width, status in curve(compiled, costs, args.width, args.at):
        mark = "<- smallest for the width asked" if budget == answer else ""
        rows.append(("above 0" if free else exact_number(budget), str(width), status, mark))
        statuses.append(status)
    lines += render_table(
        ("budget", "width", "status", ""),
        rows,
        (True, True, False, False),
        lambda row, column, cell: palette.status(cell, statuses[row]) if column == 2 else cell,
        palette.bold,
    )
    write_text("\n".join(lines) + "\n")
    return 0
