"""Pieces shared by the charts: SVG text, the future-width panel (log scale with a broken
axis down to width 0, status bands behind it) and a legend laid out in rows."""

from __future__ import annotations

import math
from collections.abc import Sequence

import _kestrova_engine as engine

# The analysis's status words and the future widths they stand for (low, high; None: no end).
# Each step's status itself always comes from the result document.
STATUS_BANDS = (
    ("safe", engine.NARROWING_WIDTH + 1, None),
    ("narrowing", engine.CRITICAL_WIDTH + 1, engine.NARROWING_WIDTH),
    ("critical", 1, engine.CRITICAL_WIDTH),
    ("collapsed", 0, 0),
)

TEXT_COLOUR = "#333"
GRID_COLOUR = "#e3e6ea"
FRAME_COLOUR = "#999"
FONT = "system-ui, -apple-system, 'Segoe UI', Roboto, 'DejaVu Sans', sans-serif"
# Rough advance of one character of the chart's font, as a share of the font size.
CHAR_WIDTH = 0.58
BAND_FILLS = {
    "safe": "#e6f4ea",
    "narrowing": "#fdf3d8",
    "critical": "#fbe3e1",
    "collapsed": "#efe3f4",
}
BAND_TEXT = {
    "safe": "#2e7d32",
    "narrowing": "#a66d00",
    "critical": "#c62828",
    "collapsed": "#7b1fa2",
}
# Height of the lane below the log axis where width 0 sits, and of the gap that breaks it off.
ZERO_LANE = 26
BREAK_GAP = 10


def escape(text: str) -> str:
    """Text for SVG character data and attribute values."""
    return (
        text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
    )


def num(value: float) -> str:
    return f"{value:.2f}".rstrip("0").rstrip(".")


def text(x: float, y: float, content: str, anchor: str = "start", extra: str = "") -> str:
    return f'<text x="{num(x)}" y="{num(y)}" text-anchor="{anchor}"{extra}>{escape(content)}</text>'


def text_width(content: str, size: float = 12) -> float:
    return len(content) * size * CHAR_WIDTH


def shorten(content: str, width: float, size: float) -> str:
    """The text cut to fit `width`, with an ellipsis when cut."""
    fits = int(width / (size * CHAR_WIDTH))
    if len(content) <= fits:
        return content
    return content[: max(fits - 1, 1)].rstrip() + "…"


def nice_ceiling(value: float) -> float:
    """The smallest of 1, 2, 5 times a power of ten that is at least `value`."""
    if not value > 0 or not math.isfinite(value):
        return 1.0
    power = 10.0 ** math.floor(math.log10(value))
    for factor in (1.0, 2.0, 5.0, 10.0):
        if value <= factor * power * (1 + 1e-12):
            return factor * power
    return 10.0 * power


def ticks(high: float) -> list[float]:
    """Round tick values from 0 to `high` (a nice ceiling)."""
    leading = high / 10.0 ** math.floor(math.log10(high))
    divisions = 4 if round(leading) == 2 else 5
    return [high * i / divisions for i in range(divisions + 1)]


def document_start(width: int, height: int, title: str) -> list[str]:
    return [
        (
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}" role="img" font-family="{FONT}" '
            f'font-size="12" fill="{TEXT_COLOUR}">'
        ),
        f"<title>{escape(title)}</title>",
        f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
    ]


def headings(title: str, subtitle: str, x: float, width: float) -> list[str]:
    """The title (shortened with an ellipsis to fit) and the subtitle under it."""
    shown = shorten(title, width, 17)
    out = [text(x, 28, shown, extra=' class="chart-title" font-size="17" font-weight="600"')]
    if shown != title:
        out[0] = out[0].replace("</text>", f"<title>{escape(title)}</title></text>")
    out.append(text(x, 48, shorten(subtitle, width, 12), extra=' class="subtitle" fill="#555"'))
    return out


class WidthPanel:
    """Maps t to x and a future width to y: log scale from 1 up, width 0 in its own lane."""

    def __init__(
        self, x0: float, x1: float, top: float, bottom: float, horizon: int, largest: float
    ) -> None:
        self.x0, self.x1, self.top, self.bottom = x0, x1, top, bottom
        self.horizon = horizon
        # At least two decades, so every status band shows.
        self.top_decade = max(2, math.ceil(math.log10(largest))) if largest > 1 else 2
        self.y_one = bottom - ZERO_LANE - BREAK_GAP
        self.y_zero = bottom - ZERO_LANE / 2

    def x(self, t: float) -> float:
        if self.horizon == 0:
            return (self.x0 + self.x1) / 2
        return self.x0 + (self.x1 - self.x0) * t / self.horizon

    def y_log(self, decade: float) -> float:
        return self.y_one - (self.y_one - self.top) * decade / self.top_decade

    def y(self, width: float) -> float:
        return self.y_log(math.log10(width)) if width >= 1 else self.y_zero

    def draw(self, axis_colour: str, t_labels: bool = True) -> list[str]:
        """Bands, grid, the left axis with its break mark, the frame and (unless another
        panel below carries them) the t labels."""
        out = self._bands()
        step = max(1, math.ceil(self.top_decade / 8))
        for decade in range(0, self.top_decade + 1, step):
            y = self.y_log(decade)
            out.append(
                f'<line x1="{self.x0}" y1="{num(y)}" x2="{self.x1}" y2="{num(y)}" '
                f'stroke="{GRID_COLOUR}"/>'
            )
            label = f"{10**decade:,}" if decade <= 6 else f"1e{decade}"
            out.append(self._tick(y, label, axis_colour))
        out.append(self._tick(self.y_zero, "0", axis_colour))
        for y0, y1 in ((self.top, self.y_one), (self.y_one + BREAK_GAP, self.bottom)):
            for x in (self.x0, self.x1):
                out.append(
                    f'<line x1="{x}" y1="{num(y0)}" x2="{x}" y2="{num(y1)}" '
                    f'stroke="{FRAME_COLOUR}"/>'
                )
        for y in (self.top, self.bottom):
            out.append(
                f'<line x1="{self.x0}" y1="{y}" x2="{self.x1}" y2="{y}" stroke="{FRAME_COLOUR}"/>'
            )
        out.append(self._break_mark())
        if t_labels:
            out += self.t_labels(self.bottom + 16)
        mid = (self.top + self.bottom) / 2
        out.append(
            f'<text x="22" y="{num(mid)}" text-anchor="middle" fill="{axis_colour}" '
            f'transform="rotate(-90 22 {num(mid)})">future width (log scale)</text>'
        )
        return out

    def _tick(self, y: float, label: str, colour: str) -> str:
        return text(self.x0 - 8, y + 4, label, "end", f' class="width-tick" fill="{colour}"')

    def t_labels(self, y: float) -> list[str]:
        every = 1 if self.horizon <= 12 else 2
        return [text(self.x(t), y, str(t), "middle") for t in range(0, self.horizon + 1, every)]

    def _bands(self) -> list[str]:
        """One tinted band per status, named inside the panel."""
        out = []
        for status, low, high in STATUS_BANDS:
            if status == "collapsed":
                y_top, y_bottom = self.y_one + BREAK_GAP, self.bottom
            else:
                y_top = self.top if high is None else self.y(high + 1)
                y_bottom = self.y(low)
            out.append(
                f'<rect class="status-band" data-status="{status}" x="{self.x0}" '
                f'y="{num(y_top)}" width="{num(self.x1 - self.x0)}" '
                f'height="{num(y_bottom - y_top)}" fill="{BAND_FILLS[status]}"/>'
            )
            # At the left edge, where the lines usually run high; a white halo keeps the
            # name readable where a line crosses it.
            out.append(
                text(
                    self.x0 + 6,
                    y_bottom - 5,
                    status,
                    "start",
                    f' class="band-label" font-size="10" fill="{BAND_TEXT[status]}"'
                    ' stroke="#ffffff" stroke-width="3" stroke-opacity="0.8" paint-order="stroke"',
                )
            )
        return out

    def _break_mark(self) -> str:
        """Two slanted strokes across each side where the log axis breaks off above 0."""
        strokes = []
        for x in (self.x0, self.x1):
            for dy in (0, BREAK_GAP):
                y = self.y_one + dy
                strokes.append(
                    f'<line x1="{num(x - 6)}" y1="{num(y + 3)}" x2="{num(x + 6)}" '
                    f'y2="{num(y - 3)}" stroke="{FRAME_COLOUR}" stroke-width="1.2"/>'
                )
        return '<g class="axis-break">' + "".join(strokes) + "</g>"


def legend(items: Sequence[tuple[str, str]], x0: float, x1: float, y: float) -> list[str]:
    """Legend entries (swatch SVG drawn at 0..22 around y=0, label) in rows from (x0, y)."""
    out = ['<g class="legend">']
    x, row_y = x0, y
    for swatch, label in items:
        width = 28 + text_width(label) + 18
        if x > x0 and x + width > x1:
            x, row_y = x0, row_y + 20
        out.append(
            f'<g class="legend-item" transform="translate({num(x)} {num(row_y)})">'
            f"{swatch}{text(28, 4, label)}</g>"
        )
        x += width
    out.append("</g>")
    return out


def legend_rows(items: Sequence[tuple[str, str]], x0: float, x1: float) -> int:
    """How many rows `legend` needs for these items."""
    rows, x = 1, x0
    for _, label in items:
        width = 28 + text_width(label) + 18
        if x > x0 and x + width > x1:
            rows, x = rows + 1, x0
        x += width
    return rows
