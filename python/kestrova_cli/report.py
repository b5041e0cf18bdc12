"""The result of a local run as text for a person: the timeline table, then the summary."""

from __future__ import annotations

from .numbers import format_amount
from .result_document import INVALID_SCHEMA_VERDICT, SimulationResult, top_culprits
from .table import render_table
from .terminal import Palette, wrap

_HEADERS = ("t", "budget", "future width", "status", "entropy", "risk spike", "root cause")
# Columns that hold numbers are right-aligned.
_RIGHT = (True, True, True, False, True, True, False)
_STATUS_COLUMN = 3


def _fixed(value: float | None) -> str:
    return "-" if value is None else f"{value:.2f}"


def timeline_rows(result: SimulationResult, budgets: list[float]) -> list[tuple[str, ...]]:
    mark = "~" if result["is_approximate"] else ""
    return [
        (
            str(step["t"]),
            format_amount(budget),
            f"{mark}{step['future_width']}",
            step["status"],
            _fixed(step["entropy"]),
            _fixed(step["risk_spike"]),
            step["dominant_root_cause"] or "-",
        )
        for step, budget in zip(result["timeline"], budgets, strict=True)
    ]


def render_report(
    result: SimulationResult, budgets: list[float], title: str, palette: Palette
) -> str:
    lines = [palette.bold(line) for line in wrap(title)] + [""]
    timeline = result["timeline"]
    if timeline:
        statuses = [s["status"] for s in timeline]
        lines += render_table(
            _HEADERS,
            timeline_rows(result, budgets),
            _RIGHT,
            lambda row, column, cell: (
                palette.status(cell, statuses[row]) if column == _STATUS_COLUMN else cell
            ),
            palette.bold,
        )
        lines.append("")
    verdict = result["verdict"]
    bounds = result["error_bounds"]
    mode = result["calculation_mode"]
    if result["is_approximate"]:
        mode += " (future widths are estimates)"
    summary = [
        ("Verdict", verdict),
        ("Recommendation", result["recommendation"]),
        ("Mode", mode),
        ("Trust level", result["trust_level"]),
        (
            "Error bounds",
            (
                f"epsilon {format_amount(bounds['epsilon'])}, "
                f"confidence {format_amount(bounds['confidence'])}"
            ),
        ),
    ]
    if timeline:
        pnr = result["point_of_no_return"]
        goal = result["goal_reached_at"]
        summary.append(("Point of no return", "none" if pnr is None else f"t = {pnr}"))
        summary.append(("Goal reached at", "not at the start" if goal is None else f"t = {goal}"))
    culprits = top_culprits(result)
    summary.append(
        (
            "Top culprits",
            ", ".join(f"{n} ({c} step{'' if c == 1 else 's'})" for n, c in culprits)
            if culprits
            else "none",
        )
    )
    alerts = result["alerts"]
    summary.append(("Alerts", "none" if not alerts else str(len(alerts))))
    label_width = max(len(label) for label, _ in summary) + 2
    for label, value in summary:
        # Wrap the plain text, so colour codes do not count toward the width.
        head = f"{label}:".ljust(label_width)
        if value == INVALID_SCHEMA_VERDICT and label == "Verdict":
            value = palette.status(value, "collapsed")
        lines += wrap(value, indent=" " * label_width, first_indent=head)
    for alert in alerts:
        lines += wrap(f"[{alert['type']}] {alert['message']}", indent="      ", first_indent="  ")
        if alert["detail"]:
            lines += wrap(alert["detail"], indent="      ")
    return "\n".join(lines) + "\n"
