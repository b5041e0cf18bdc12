"""Numbers as the command line shows them."""

from __future__ import annotations

import math


def format_amount(value: float | None) -> str:
    """Up to two decimals without trailing zeros; "-" for a value the document left null."""
    if value is None:
        return "-"
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def exact_number(value: float) -> str:
    """All the digits that tell this double apart (shortest round trip), without an exponent
    for ordinary magnitudes and without ".0" for whole values: 36, 37.333333333333336."""
    if not math.isfinite(value):
        return format_amount(value)
    text = repr(value)
    if "e" in text and 1e-6 <= abs(value) < 1e21:
        text = format(value, "f").rstrip("0").rstrip(".") or "0"
    return text.removesuffix(".0")


def parse_number(text: str) -> float:
    """A finite number from the command line (argparse type)."""
    import argparse

    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if math.isnan(value):
        raise argparse.ArgumentTypeError(f"not a number: {text!r}")
    return value
