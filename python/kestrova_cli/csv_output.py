"""Plain CSV for spreadsheets and scripts: numbers in full precision, empty for null."""

from __future__ import annotations

import csv
import sys
from collections.abc import Iterable, Sequence

from .result_document import SimulationResult

TIMELINE_COLUMNS = (
    "t",
    "step_budget",
    "future_width",
    "status",
    "thickness",
    "risk_spike",
    "entropy",
    "goal_distance",
    "is_on_recommended_path",
    "dominant_root_cause",
)


def cell(value: object) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        from .numbers import exact_number

        return exact_number(value)
    return str(value)


def write_rows(header: Sequence[str], rows: Iterable[Sequence[object]]) -> None:
    writer = csv.writer(sys.stdout, lineterminator="\n")
    writer.writerow(header)
    for row in rows:
        writer.writerow([cell(v) for v in row])
    sys.stdout.flush()


def write_timeline_csv(result: SimulationResult, budgets: list[float]) -> None:
    """One row per step; `step_budget` is the budget left at that step."""
    write_rows(
        TIMELINE_COLUMNS,
        (
            [step["t"], budget] + [step[c] for c in TIMELINE_COLUMNS[2:]]  # type: ignore[literal-required]
            for step, budget in zip(result["timeline"], budgets, strict=True)
        ),
    )
