"""An SVG chart of a run: the future width (log scale, status bands behind it) with the
budget left at each step on a second axis, and the risk spike in a strip below.

Each step gets a marker per series with a tooltip. In Continuous mode a band of ±epsilon
shows how far the estimated widths may be off. The point of no return is drawn as a line
when it falls before the horizon; at the horizon (where a finite budget always runs out)
the legend says so instead.
"""

from __future__ import annotations

import math

from .numbers import format_amount
from .result_document import SimulationResult
from .svg import (
    FRAME_COLOUR,
    GRID_COLOUR,
    WidthPanel,
    document_start,
    escape,
    headings,
    legend,
    nice_ceiling,
    num,
    text,
    ticks,
)

_WIDTH, _HEIGHT = 880, 580
_LEFT, _RIGHT, _TOP = 80, 80, 70
_PANEL_BOTTOM = 380
_RISK_TOP, _RISK_BOTTOM = 410, 470
_WIDTH_COLOUR = "#1f6fb2"
_BUDGET_COLOUR = "#6b7280"
_RISK_COLOUR = "#d9730d"
_PNR_COLOUR = "#c0392b"
_BAND_COLOUR = "#1f6fb2"


def render_chart(result: SimulationResult, budgets: list[float], budget: float, title: str) -> str:
    timeline = result["timeline"]
    horizon = max((step["t"] for step in timeline), default=0)
    epsilon = result["error_bounds"]["epsilon"] or 0.0
    band = result["calculation_mode"] == "Continuous" and epsilon > 0
    largest = max([s["future_width"] + (epsilon if band else 0) for s in timeline], default=1)
    panel = WidthPanel(_LEFT, _WIDTH - _RIGHT, _TOP, _PANEL_BOTTOM, horizon, largest)

    subtitle = " · ".join(
        [
            f"budget {format_amount(budget) if math.isfinite(budget) else 'unlimited'}",
            f"{result['calculation_mode']} mode",
            f"trust {result['trust_level']}",
        ]
        + (
            [f"widths are estimates (±{format_amount(epsilon)})"]
            if result["is_approximate"]
            else []
        )
    )
    out = document_start(_WIDTH, _HEIGHT, f"{title}: future width per step")
    out += headings(title, subtitle, _LEFT, _WIDTH - 2 * _LEFT)
    out += panel.draw(_WIDTH_COLOUR, t_labels=False)
    if band:
        out += _error_band(result, panel, epsilon)
    out += _budget_series(budgets, panel)
    out += _pnr_line(result, panel, horizon)
    out += _width_series(result, panel)
    out += _risk_strip(result, panel)
    out.append(text((panel.x0 + panel.x1) / 2, _RISK_BOTTOM + 36, "t (step)", "middle"))
    out += legend(
        _legend_items(result, budgets, horizon, band, epsilon), _LEFT, _WIDTH - _RIGHT, _HEIGHT - 40
    )
    out.append("</svg>")
    return "\n".join(out) + "\n"


def _error_band(result: SimulationResult, panel: WidthPanel, epsilon: float) -> list[str]:
    """±epsilon around every estimated (non-zero) width; below 1 it is cut at the axis."""
    steps = [s for s in result["timeline"] if s["future_width"] > 0]
    if not steps:
        return []
    upper = [(panel.x(s["t"]), panel.y(s["future_width"] + epsilon)) for s in steps]
    lower = [(panel.x(s["t"]), panel.y(max(s["future_width"] - epsilon, 1.0))) for s in steps]
    if len(steps) == 1:
        x, _ = upper[0]
        upper = [(x - 4, upper[0][1]), (x + 4, upper[0][1])]
        lower = [(x - 4, lower[0][1]), (x + 4, lower[0][1])]
    coords = " ".join(f"{num(x)},{num(y)}" for x, y in upper + lower[::-1])
    return [
        (
            f'<polygon class="error-band" points="{coords}" fill="{_BAND_COLOUR}" '
            f'fill-opacity="0.18" stroke="{_BAND_COLOUR}" stroke-opacity="0.45" stroke-width="1"/>'
        )
    ]


def _budget_series(budgets: list[float], panel: WidthPanel) -> list[str]:
    """The budget left at each step, on the right-hand axis (none when unlimited)."""
    finite = [b for b in budgets if math.isfinite(b)]
    if not finite or len(finite) != len(budgets):
        # Unlimited: nothing to draw; the subtitle says so.
        return []
    low = min(0.0, min(finite))
    high = nice_ceiling(max(finite)) if max(finite) > 0 else 1.0
    if low < 0:
        low = -nice_ceiling(-low)

    def y(value: float) -> float:
        return panel.y_one - (panel.y_one - panel.top) * (value - low) / (high - low)

    out = []
    for tick in ticks(high - low):
        value = low + tick
        out.append(
            text(
                panel.x1 + 8, y(value) + 4, format_amount(value), extra=f' fill="{_BUDGET_COLOUR}"'
            )
        )
    mid = (panel.top + panel.bottom) / 2
    right = _WIDTH - 22
    out.append(
        f'<text x="{right}" y="{num(mid)}" text-anchor="middle" fill="{_BUDGET_COLOUR}" '
        f'transform="rotate(90 {right} {num(mid)})">budget left at the step</text>'
    )
    points = [(panel.x(t), y(b)) for t, b in enumerate(budgets)]
    if len(points) > 1:
        coords = " ".join(f"{num(x)},{num(py)}" for x, py in points)
        out.append(
            f'<polyline class="budget-line" points="{coords}" fill="none" '
            f'stroke="{_BUDGET_COLOUR}" stroke-width="1.5" stroke-dasharray="5 4"/>'
        )
    for t, ((x, py), b) in enumerate(zip(points, budgets, strict=True)):
        out.append(
            f'<path class="budget-point" d="M{num(x)} {num(py - 4)}l4 4l-4 4l-4 -4z" '
            f'fill="{_BUDGET_COLOUR}"><title>t = {t}: budget left {format_amount(b)}</title></path>'
        )
    return out


def _pnr_line(result: SimulationResult, panel: WidthPanel, horizon: int) -> list[str]:
    pnr = result["point_of_no_return"]
    if pnr is None or pnr >= horizon:
        return []
    x = panel.x(pnr)
    anchor = "end" if x > (panel.x0 + panel.x1) / 2 else "start"
    dx = -6 if anchor == "end" else 6
    return [
        (
            f'<line class="point-of-no-return" x1="{num(x)}" y1="{panel.top}" x2="{num(x)}" '
            f'y2="{panel.bottom}" stroke="{_PNR_COLOUR}" stroke-width="1.5" stroke-dasharray="6 4"/>'
        ),
        text(
            x + dx,
            panel.top + 14,
            f"point of no return (t = {pnr})",
            anchor,
            f' fill="{_PNR_COLOUR}"',
        ),
    ]


def _width_series(result: SimulationResult, panel: WidthPanel) -> list[str]:
    timeline = result["timeline"]
    points = [(panel.x(s["t"]), panel.y(s["future_width"])) for s in timeline]
    out = []
    if len(points) > 1:
        coords = " ".join(f"{num(x)},{num(y)}" for x, y in points)
        out.append(
            f'<polyline class="width-line" points="{coords}" fill="none" '
            f'stroke="{_WIDTH_COLOUR}" stroke-width="2.2"/>'
        )
    approx = "~" if result["is_approximate"] else ""
    for step, (x, y) in zip(timeline, points, strict=True):
        tip = f"t = {step['t']}: future width {approx}{step['future_width']} ({step['status']})"
        out.append(
            f'<circle class="width-point" data-status="{step["status"]}" cx="{num(x)}" '
            f'cy="{num(y)}" r="4" fill="{_WIDTH_COLOUR}"><title>{escape(tip)}</title></circle>'
        )
    return out


def _risk_strip(result: SimulationResult, panel: WidthPanel) -> list[str]:
    """Bars of the risk spike under the main panel, sharing its t axis."""
    risks = [s["risk_spike"] for s in result["timeline"]]
    known = [r for r in risks if r is not None and math.isfinite(r)]
    high = nice_ceiling(max(known)) if known and max(known) > 0 else 1.0
    out = [
        (
            f'<rect x="{panel.x0}" y="{_RISK_TOP}" width="{panel.x1 - panel.x0}" '
            f'height="{_RISK_BOTTOM - _RISK_TOP}" fill="none" stroke="{FRAME_COLOUR}"/>'
        ),
        (
            f'<line x1="{panel.x0}" y1="{(_RISK_TOP + _RISK_BOTTOM) / 2}" x2="{panel.x1}" '
            f'y2="{(_RISK_TOP + _RISK_BOTTOM) / 2}" stroke="{GRID_COLOUR}"/>'
        ),
        text(panel.x0 - 8, _RISK_TOP + 8, format_amount(high), "end", f' fill="{_RISK_COLOUR}"'),
        text(panel.x0 - 8, _RISK_BOTTOM + 4, "0", "end", f' fill="{_RISK_COLOUR}"'),
        text(panel.x0 + 6, _RISK_TOP - 6, "risk spike", extra=f' fill="{_RISK_COLOUR}"'),
    ]
    slot = (panel.x1 - panel.x0) / max(panel.horizon, 1)
    bar = min(18.0, slot * 0.5)
    for step in result["timeline"]:
        risk = step["risk_spike"]
        if risk is None:
            continue
        height = (_RISK_BOTTOM - _RISK_TOP) * max(min(risk / high, 1.0), 0.0)
        x = panel.x(step["t"]) - bar / 2
        out.append(
            f'<rect class="risk-point" x="{num(x)}" y="{num(_RISK_BOTTOM - height)}" '
            f'width="{num(bar)}" height="{num(height)}" fill="{_RISK_COLOUR}">'
            f"<title>t = {step['t']}: risk spike {format_amount(risk)}</title></rect>"
        )
    return out + panel.t_labels(_RISK_BOTTOM + 16)


def _legend_items(
    result: SimulationResult, budgets: list[float], horizon: int, band: bool, epsilon: float
) -> list[tuple[str, str]]:
    items = [
        (
            (
                f'<line x1="0" y1="0" x2="22" y2="0" stroke="{_WIDTH_COLOUR}" stroke-width="2.2"/>'
                f'<circle cx="11" cy="0" r="4" fill="{_WIDTH_COLOUR}"/>'
            ),
            "future width",
        )
    ]
    if band:
        items.append(
            (
                f'<rect x="0" y="-6" width="22" height="12" fill="{_BAND_COLOUR}" fill-opacity="0.15"/>',
                f"error band (±{format_amount(epsilon)})",
            )
        )
    if all(math.isfinite(b) for b in budgets):
        items.append(
            (
                (
                    f'<line x1="0" y1="0" x2="22" y2="0" stroke="{_BUDGET_COLOUR}" stroke-width="1.5" '
                    'stroke-dasharray="5 4"/>'
                ),
                "budget left",
            )
        )
    items.append(
        (f'<rect x="7" y="-6" width="8" height="12" fill="{_RISK_COLOUR}"/>', "risk spike")
    )
    pnr = result["point_of_no_return"]
    pnr_swatch = (
        f'<line x1="0" y1="0" x2="22" y2="0" stroke="{_PNR_COLOUR}" stroke-width="1.5" '
        'stroke-dasharray="6 4"/>'
    )
    if pnr is None:
        items.append(("", "no point of no return"))
    elif pnr >= horizon:
        items.append((pnr_swatch, f"point of no return: at the horizon (t = {pnr})"))
    else:
        items.append((pnr_swatch, f"point of no return (t = {pnr})"))
    return items
