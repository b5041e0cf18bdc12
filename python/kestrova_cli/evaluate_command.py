"""`kestrova evaluate`: hosted evaluation; prints the service's answer as it came."""

from __future__ import annotations

import argparse
import os

from .help_text import describe
from .numbers import parse_number

API_KEY_VARIABLE = "KESTROVA_API_KEY"


def configure(parser: argparse.ArgumentParser) -> None:
    describe(
        parser,
        (
            "Send the scenario to the hosted service (POST to the base URL plus /v1/simulate) "
            "and print its answer unchanged."
        ),
        [
            "kestrova evaluate scenario.json --budget 40",
            f"{API_KEY_VARIABLE}=... kestrova evaluate scenario.json --base-url https://host",
        ],
        [
            "0  the service answered with a 2xx status",
            "1  the document does not read, or the exchange failed (the reason is printed)",
        ],
        statuses=False,
    )
    parser.add_argument(
        "--budget", type=parse_number, metavar="B", help="budget sent with the scenario"
    )
    parser.add_argument("--base-url", metavar="URL", help="base URL of the hosted service")
    parser.add_argument(
        "--api-key",
        metavar="KEY",
        help=f"API key (default: the {API_KEY_VARIABLE} environment variable, "
        "which keeps the key out of process listings)",
    )


def api_key(args: argparse.Namespace) -> str | None:
    """--api-key wins; otherwise the environment variable, when set and not empty."""
    if args.api_key is not None:
        return str(args.api_key)
    return os.environ.get(API_KEY_VARIABLE) or None


def main(args: argparse.Namespace) -> int:
    from .engine import unreadable
    from .errors import CliError
    from .output import write_document
    from .scenario_file import read_scenario

    source = read_scenario(args.scenario)
    try:
        import kestrova
    except ImportError as exc:
        raise CliError(f"cannot load the kestrova extension module: {exc}") from None
    try:
        answer: str = kestrova.simulate(source.text, args.budget, api_key(args), args.base_url)
    except ValueError as exc:
        if str(exc).startswith("Invalid schema: "):
            raise unreadable(source, str(exc)) from None
        raise CliError(f"{source.display_name}: {exc}") from None
    except RuntimeError as exc:
        raise CliError(f"hosted evaluation failed: {exc}") from None
    write_document(answer)
    return 0
