"""`kestrova serve`: the hosted evaluation service, loaded only when the command runs."""

from __future__ import annotations

import argparse

from kestrova_server.command import DESCRIPTION
from kestrova_server.options import add_arguments

from .errors import CliError

EXTRA_HINT = "kestrova serve needs the server extra: pip install 'kestrova[server]'"


def add_serve_command(commands: argparse._SubParsersAction[argparse.ArgumentParser]) -> None:
    sub = commands.add_parser("serve", help=DESCRIPTION, description=DESCRIPTION)
    add_arguments(sub)
    sub.set_defaults(handler=_serve)


def _serve(args: argparse.Namespace) -> int:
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
