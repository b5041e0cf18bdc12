"""What a terminal shows: colour (on for terminals only, by NO_COLOR / FORCE_COLOR) and
text wrapped at the terminal's width."""

from __future__ import annotations

import os
import sys

# Not typing.TYPE_CHECKING: importing typing would cost `kestrova --help` a few milliseconds.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import TextIO

_RESET = "\033[0m"
_STATUS_STYLES = {
    "safe": "\033[32m",  # green
    "narrowing": "\033[33m",  # yellow
    "critical": "\033[31m",  # red
    "collapsed": "\033[1;35m",  # bold magenta: nothing left, set apart from critical
}
_STYLES = {"bold": "\033[1m", "dim": "\033[2m", "error": "\033[1;31m", "warning": "\033[1;33m"}
_STYLES["note"] = "\033[1;36m"
# Narrower terminals still get readable lines.
_MIN_WIDTH = 40


def wants_colour(choice: str, stream: TextIO) -> bool:
    """`choice` is "always", "never" or "auto". In auto, NO_COLOR (https://no-color.org) turns
    colour off, then FORCE_COLOR turns it on, then a terminal (not TERM=dumb) does."""
    if choice in ("always", "never"):
        return choice == "always"
    if os.environ.get("NO_COLOR", ""):
        return False
    if os.environ.get("FORCE_COLOR", ""):
        return True
    if os.environ.get("TERM") == "dumb":
        return False
    isatty = getattr(stream, "isatty", None)
    return bool(isatty and isatty())


class Palette:
    """Applies styles, or nothing when colour is off."""

    def __init__(self, enabled: bool) -> None:
        self.enabled = enabled

    def status(self, text: str, status: str) -> str:
        return self._apply(_STATUS_STYLES.get(status), text)

    def style(self, text: str, name: str) -> str:
        return self._apply(_STYLES.get(name), text)

    def bold(self, text: str) -> str:
        return self.style(text, "bold")

    def _apply(self, code: str | None, text: str) -> str:
        return f"{code}{text}{_RESET}" if self.enabled and code else text


def terminal_width() -> int:
    """COLUMNS, else the width of the terminal on stdout, else 80 (as shutil has it, without
    the cost of importing shutil, which `kestrova --help` would pay)."""
    try:
        columns = int(os.environ.get("COLUMNS", ""))
    except ValueError:
        columns = 0
    if columns <= 0:
        try:
            columns = os.get_terminal_size(sys.__stdout__.fileno()).columns  # type: ignore[union-attr]
        except (AttributeError, ValueError, OSError):
            columns = 80
    return max(_MIN_WIDTH, columns or 80)


def wrap(text: str, indent: str = "", first_indent: str | None = None) -> list[str]:
    """The text broken at word boundaries to fit the terminal; words longer than a line stay
    whole (names, paths)."""
    import textwrap

    return textwrap.wrap(
        text,
        width=terminal_width(),
        initial_indent=indent if first_indent is None else first_indent,
        subsequent_indent=indent,
        break_long_words=False,
        break_on_hyphens=False,
    ) or [first_indent or indent]
