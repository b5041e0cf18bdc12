"""Aligned text tables; colour is applied after padding, so escape codes keep alignment."""

from __future__ import annotations

from collections.abc import Callable, Sequence

Styler = Callable[[int, int, str], str]


def render_table(
    headers: Sequence[str],
    rows: Sequence[Sequence[str]],
    right: Sequence[bool],
    style: Styler | None = None,
    header_style: Callable[[str], str] = str,
) -> list[str]:
    """Lines of the table; style(row, column, padded cell) may colour a cell."""
    widths = [max([len(h)] + [len(r[i]) for r in rows]) for i, h in enumerate(headers)]

    def line(cells: Sequence[str], row: int | None) -> str:
        out = []
        for i, cell in enumerate(cells):
            padded = cell.rjust(widths[i]) if right[i] else cell.ljust(widths[i])
            if row is not None and style is not None:
                padded = style(row, i, padded)
            out.append(padded)
        return "  ".join(out).rstrip()

    return [header_style(line(headers, None))] + [line(r, i) for i, r in enumerate(rows)]
