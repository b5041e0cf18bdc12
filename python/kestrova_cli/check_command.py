"""`kestrova check`: the engine's diagnostics for a document, without running it."""

from __future__ import annotations

import argparse
import sys

from .help_text import describe


def configure(parser: argparse.ArgumentParser) -> None:
    describe(
        parser,
        (
            "Report what the analysis would reject and likely mistakes it would accept silently "
            "(a misspelt name, a condition that never holds, an unknown member, a value outside "
            "its bounds), each as file:line:col: severity: message, with the line and a caret. "
            "The last note names the calculation mode the run would use."
        ),
        [
            "kestrova check scenario.json",
            "kestrova check --strict --format json scenario.json   # in CI or an editor",
        ],
        [
            "0  no errors (warnings allowed unless --strict)",
            "1  errors, or warnings with --strict",
        ],
        statuses=False,
    )
    parser.add_argument(
        "--strict", action="store_true", help="fail (exit status 1) on warnings as well"
    )
    parser.add_argument(
        "--format",
        choices=("text", "json"),
        default="text",
        help="text for people (default) or json for editors and CI",
    )


def main(args: argparse.Namespace) -> int:
    from .diagnostics import count_by_severity, render_diagnostics, summary
    from .engine import load_engine
    from .output import write_document, write_text
    from .scenario_file import read_scenario
    from .terminal import Palette, wants_colour

    source = read_scenario(args.scenario)
    diagnostics = list(load_engine().diagnose(source.text))
    counts = count_by_severity(diagnostics)
    failed = counts["error"] > 0 or (args.strict and counts["warning"] > 0)
    if args.format == "json":
        import json

        document = {
            "file": source.display_name,
            "ok": not failed,
            "counts": counts,
            "diagnostics": [{"file": source.display_name, **d} for d in diagnostics],
        }
        write_document(json.dumps(document, ensure_ascii=False, indent=2))
    else:
        palette = Palette(wants_colour(args.color, sys.stdout))
        verdict = "failed" if failed else "ok"
        text = render_diagnostics(source, diagnostics, palette)
        text += f"{source.display_name}: {verdict} ({summary(counts)})\n"
        write_text(text)
    return 1 if failed else 0
