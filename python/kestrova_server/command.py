"""`kestrova serve` and `python -m kestrova_server`: options in, exit status out."""

from __future__ import annotations

import argparse
import sys
from collections.abc import Sequence

from . import options as server_options
from .keys import KeysFileError

DESCRIPTION = "Serve hosted evaluation (POST /v1/simulate) for the module's evaluate()."


def serve_from_args(args: argparse.Namespace) -> int:
    """Raises options.OptionError for unusable options or keys file."""
    options = server_options.options_from(args)
    from . import logs

    logs.configure(options.log_format)
    from .serve import serve

    try:
        return serve(options)
    except (KeysFileError, OSError) as exc:
        raise server_options.OptionError(str(exc)) from None


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="kestrova serve", description=DESCRIPTION)
    server_options.add_arguments(parser)
    try:
        return serve_from_args(parser.parse_args(argv))
    except server_options.OptionError as exc:
        print(f"kestrova serve: error: {exc}", file=sys.stderr)
        return 2
