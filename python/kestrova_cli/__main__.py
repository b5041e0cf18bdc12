"""The `kestrova` command: run, check, need, sweep and evaluate scenario documents.

Starting fast matters (`kestrova --help` is typed often), so this module imports nothing
heavy: each command lives in its own module, imported only when that command is chosen.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Sequence

from .errors import CliError
from .help_text import COLOUR_HELP, MAIN_EPILOG
from .terminal import terminal_width

PROG = "kestrova"

# name -> (module holding `configure(parser)` and `main(args) -> int`, one-line summary)
COMMANDS: dict[str, tuple[str, str]] = {
    "run": ("run_command", "Run the local analysis: timeline, verdict, chart or CSV."),
    "check": ("check_command", "Find mistakes in a scenario document without running it."),
    "need": ("need_command", "The smallest budget that keeps N states open at step T."),
    "sweep": ("sweep_command", "Widths over time for several budgets, side by side."),
    "evaluate": ("evaluate_command", "Send the scenario to the hosted service."),
    "schema": ("schema_command", "Print the JSON Schema of the scenario document."),
}
# Further commands register below, one line each: COMMANDS[name] = (module, summary). The
# module has configure(parser) and main(args) -> int, and imports its heavy parts in main,
# so that neither `kestrova --help` nor the other commands pay for them.
COMMANDS["serve"] = (
    "serve_command",
    "Serve hosted evaluation (POST /v1/simulate) for the module's evaluate().",
)


def _version() -> str:
    from importlib.metadata import PackageNotFoundError, version

    try:
        return version("kestrova")
    except PackageNotFoundError:
        return "unknown"


class _Version(argparse.Action):
    """--version without looking the version up unless it is asked for."""

    def __init__(self, option_strings: list[str], dest: str, **kwargs: object) -> None:
        super().__init__(option_strings, dest, nargs=0, help="print the version and exit")

    def __call__(self, parser: argparse.ArgumentParser, *_: object) -> None:
        print(f"{PROG} {_version()}")
        parser.exit()


class _Formatter(argparse.HelpFormatter):
    """Wraps one-paragraph descriptions; keeps laid-out texts (epilogs: examples, codes)."""

    def __init__(self, prog: str) -> None:
        # Given a width, argparse does not import shutil to find one.
        super().__init__(prog, width=terminal_width() - 2)

    def _fill_text(self, text: str, width: int, indent: str) -> str:
        if "\n" in text:
            return "".join(indent + line for line in text.splitlines(keepends=True))
        return super()._fill_text(text, width, indent)


def _chosen_command(argv: Sequence[str]) -> str | None:
    """The command named in argv: its first word that is not an option."""
    for word in argv:
        if not word.startswith("-"):
            return word
    return None


def build_parser(argv: Sequence[str]) -> argparse.ArgumentParser:
    """The parser; only the chosen command's module is imported to add its options."""
    import importlib

    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Analyse how open the future of a scenario stays.",
        epilog=MAIN_EPILOG,
        formatter_class=_Formatter,
    )
    parser.add_argument("--version", action=_Version)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    chosen = _chosen_command(argv)
    for name, (module_name, summary) in COMMANDS.items():
        sub = commands.add_parser(
            name,
            help=summary,
            description=summary,
            formatter_class=_Formatter,
        )
        if name != chosen:
            continue
        module = importlib.import_module(f"{__package__}.{module_name}")
        module.configure(sub)
        sub.add_argument(
            "--color",
            choices=("auto", "always", "never"),
            default="auto",
            help=COLOUR_HELP,
        )
        sub.set_defaults(handler=module.main)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else list(argv)
    try:
        parser = build_parser(argv)
    except ModuleNotFoundError as exc:
        print(f"{PROG}: error: this command is not installed ({exc.name})", file=sys.stderr)
        return 2
    args = parser.parse_args(argv)
    handler = getattr(args, "handler", None)
    if handler is None:
        parser.print_help(sys.stderr)
        return 2
    try:
        status: int = handler(args)
    except CliError as exc:
        sys.stdout.flush()
        print(f"{PROG}: error: {exc.message}" if exc.prefixed else exc.message, file=sys.stderr)
        return exc.exit_status
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # The reader went away (e.g. `| head`): stop quietly, without a second error at exit.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
