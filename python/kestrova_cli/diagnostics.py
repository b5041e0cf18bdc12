"""Diagnostics shown like a compiler's: `file:line:col: severity: message [code]`, then the
source line with a caret under the character the diagnostic points at."""

from __future__ import annotations

import unicodedata
from collections.abc import Sequence
from typing import Any

from .scenario_file import ScenarioText
from .terminal import Palette, terminal_width, wrap

# Longest part of a line shown around the column (minified documents are one long line),
# and the room the gutter and the ellipses take beside it.
_WINDOW = 72
_BESIDE = 10
BOM = "\ufeff"
SEVERITIES = ("error", "warning", "note")


def _display_width(text: str) -> int:
    return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in text)


def _printable(text: str) -> str:
    """Control characters would move the terminal's cursor: show them as '?'."""
    return "".join("?" if unicodedata.category(ch) == "Cc" else ch for ch in text)


def excerpt(document: str, line: int, column: int) -> list[str]:
    """Two lines: the source line and a caret under character `column` (1-based)."""
    lines = document.split("\n")
    if not 1 <= line <= len(lines):
        return []
    window = min(_WINDOW, terminal_width() - _BESIDE)
    text = lines[line - 1].rstrip("\r").replace("\t", " ")
    cut = min(max(column - 1, 0), len(text))
    before, rest = text[:cut], text[cut:]
    # Keep a window around the caret when the line is long.
    prefix_mark = suffix_mark = ""
    if len(before) > window // 2:
        before = before[-(window // 2) :]
        prefix_mark = "…"
    if len(before) + len(rest) > window:
        rest = rest[: window - len(before)]
        suffix_mark = "…"
    shown = _printable(prefix_mark + before + rest + suffix_mark)
    caret_at = _display_width(_printable(prefix_mark + before))
    gutter = f"{line:>5} | "
    return [gutter + shown, " " * (len(gutter) - 2) + "| " + " " * caret_at + "^"]


def render_diagnostics(
    source: ScenarioText, diagnostics: Sequence[Any], palette: Palette | None
) -> str:
    """Every diagnostic; errors and warnings with their source line and caret."""
    palette = palette or Palette(False)
    out: list[str] = []
    for d in diagnostics:
        where = f"{source.display_name}:{d['line']}:{d['column']}:"
        severity = palette.style(f"{d['severity']}:", d["severity"])
        head = f"{palette.bold(where)} {severity} "
        plain_head = f"{where} {d['severity']}: "
        lines = wrap(f"{plain_head}{d['message']} [{d['code']}]", "    ", first_indent="")
        out.append(head + lines[0][len(plain_head) :])
        out += lines[1:]
        if d["severity"] != "note":
            out += excerpt(source.text, d["line"], d["column"])
            if d["severity"] == "error" and d["offset"] == 0 and source.text.startswith(BOM):
                out.append(
                    "note: the text starts with a byte order mark (U+FEFF), "
                    "which JSON does not allow"
                )
    return "\n".join(out) + "\n" if out else ""


def count_by_severity(diagnostics: Sequence[Any]) -> dict[str, int]:
    return {s: sum(1 for d in diagnostics if d["severity"] == s) for s in SEVERITIES}


def summary(counts: dict[str, int]) -> str:
    """ "2 errors, 1 warning, 1 note"."""
    parts = [f"{n} {s}{'' if n == 1 else 's'}" for s, n in counts.items()]
    return ", ".join(parts)
