"""An SVG chart of a sweep: the future width per step, one line per budget, over the
status bands."""

from __future__ import annotations

from .numbers import format_amount
from .result_document import SimulationResult
from .svg import WidthPanel, document_start, escape, headings, legend, legend_rows, num, text

_WIDTH = 880
_LEFT, _RIGHT, _TOP = 80, 40, 70
_PANEL_HEIGHT = 330
# From light to dark: a larger budget gets a darker line.
_RAMP = ("#9ecae1", "#6baed6", "#4292c6", "#2171b5", "#08519c", "#08306b")
_RAMP_RGB = [tuple(int(c[i : i + 2], 16) for i in (1, 3, 5)) for c in _RAMP]


def line_colour(index: int, count: int) -> str:
    """Evenly spaced along the ramp, interpolated between its stops."""
    where = 0.0 if count <= 1 else index / (count - 1) * (len(_RAMP) - 1)
    low = min(int(where), len(_RAMP) - 2)
    share = where - low
    rgb = [
        round(a + (b - a) * share) for a, b in zip(_RAMP_RGB[low], _RAMP_RGB[low + 1], strict=True)
    ]
    return "#" + "".join(f"{c:02x}" for c in rgb)


def render_sweep_chart(results: list[SimulationResult], budgets: list[float], title: str) -> str:
    horizon = max((s["t"] for s in results[0]["timeline"]), default=0)
    largest = max((s["future_width"] for r in results for s in r["timeline"]), default=1)
    order = sorted(range(len(budgets)), key=lambda i: budgets[i])
    colours = {i: line_colour(rank, len(order)) for rank, i in enumerate(order)}
    items = [
        (
            f'<line x1="0" y1="0" x2="22" y2="0" stroke="{colours[i]}" stroke-width="2.5"/>',
            f"budget {format_amount(budgets[i])}",
        )
        for i in order
    ]
    x1 = _WIDTH - _RIGHT
    rows = legend_rows(items, _LEFT, x1)
    bottom = _TOP + _PANEL_HEIGHT
    height = bottom + 60 + 20 * rows
    panel = WidthPanel(_LEFT, x1, _TOP, bottom, horizon, largest)
    mode = results[0]["calculation_mode"]
    subtitle = f"Future width per step, one line per budget · {mode} mode"
    if results[0]["is_approximate"]:
        subtitle += " · estimated widths, the same for every budget"
    out = document_start(_WIDTH, height, f"{title}: future width by budget")
    out += headings(title, subtitle, _LEFT, _WIDTH - 2 * _LEFT)
    out += panel.draw("#1f6fb2")
    out.append(text((panel.x0 + panel.x1) / 2, bottom + 36, "t (step)", "middle"))
    for i in order:
        points = [(panel.x(s["t"]), panel.y(s["future_width"])) for s in results[i]["timeline"]]
        label = f"budget {format_amount(budgets[i])}"
        coords = " ".join(f"{num(x)},{num(y)}" for x, y in points)
        out.append(
            f'<g class="budget-series" data-budget="{budgets[i]!r}">'
            f"<title>{escape(label)}</title>"
            f'<polyline points="{coords}" fill="none" stroke="{colours[i]}" stroke-width="2.5"/>'
        )
        for step, (x, y) in zip(results[i]["timeline"], points, strict=True):
            tip = (
                f"{label}, t = {step['t']}: future width {step['future_width']} ({step['status']})"
            )
            out.append(
                f'<circle class="width-point" cx="{num(x)}" cy="{num(y)}" r="3" '
                f'fill="{colours[i]}"><title>{escape(tip)}</title></circle>'
            )
        out.append("</g>")
    out += legend(items, _LEFT, x1, bottom + 62)
    out.append("</svg>")
    return "\n".join(out) + "\n"
