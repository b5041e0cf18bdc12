"""`kestrova serve`: the hosted evaluation service, loaded only when the command runs."""

from __future__ import annotations

import argparse

from kestrova_server.options import add_arguments

from .errors import CliError

EXTRA_HINT = "kestrova serve needs the server extra: pip install 'kestrova[server]'"


def configure(parser: argparse.ArgumentParser) -> None:
    # The options table needs none of the server's dependencies.
    add_arguments(parser)


def main(args: argparse.Namespace) -> int:
    from kestrova_server.options import OptionError

    try:
        from kestrova_server.command import serve_from_args

        return serve_from_args(args)
    except ModuleNotFoundError as exc:
        if exc.name in ("starlette", "uvicorn", "httptools", "prometheus_client"):
            raise CliError(EXTRA_HINT, exit_status=2) from None
        raise
    except OptionError as exc:
        raise CliError(str(exc), exit_status=2) from None
