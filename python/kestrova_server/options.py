"""The options of `kestrova serve`: one table, read from the command line and from
KESTROVA_SERVER_* environment variables (the command line wins).

Kept free of the server's dependencies, so `kestrova --help` stays fast and works without them.
"""

from __future__ import annotations

import argparse
import os
from collections.abc import Mapping
from dataclasses import dataclass, fields

ENV_PREFIX = "KESTROVA_SERVER_"


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


@dataclass(frozen=True)
class ServerOptions:
    host: str = "127.0.0.1"
    port: int = 8080
    workers: int = 1
    threads: int = 0  # 0: the cores divided among the workers, at least 1 each
    queue: int = 0  # 0: 16 requests waiting per analysis thread
    keys_file: str | None = None
    max_body: int = 1024 * 1024
    max_head: int = 32 * 1024
    deadline: float = 3.0
    head_timeout: float = 10.0
    body_timeout: float = 10.0
    keep_alive: int = 5
    drain_grace: float = 1.0
    max_variables: int = 8
    max_horizon: int = 24
    log_format: str = "json"
    tls_cert: str | None = None
    tls_key: str | None = None

    @property
    def analysis_threads(self) -> int:
        return self.threads or max(1, _cores() // self.workers)

    @property
    def queue_size(self) -> int:
        return self.queue or 16 * self.analysis_threads


# name: (type, metavar, help)
_HELP: dict[str, tuple[type, str, str]] = {
    "host": (str, "ADDR", "address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)"),
    "port": (int, "PORT", "TCP port (default 8080; 0 picks a free one)"),
    "workers": (int, "N", "worker processes sharing the port (default 1)"),
    "threads": (int, "N", "analysis threads per worker (default: cores / workers)"),
    "queue": (int, "N", "requests that may wait for a thread, per worker (default 16 per thread)"),
    "keys_file": (str, "FILE", "file of SHA-256 hex digests of the accepted keys, one a line"),
    "max_body": (int, "BYTES", "largest request body (default 1 MiB)"),
    "max_head": (int, "BYTES", "largest request line and headers (default 32 KiB)"),
    "deadline": (float, "SECONDS", "time for one analysis, queue wait included (default 3)"),
    "head_timeout": (float, "SECONDS", "time for a request's head to arrive (default 10)"),
    "body_timeout": (float, "SECONDS", "time for a request's body to arrive (default 10)"),
    "keep_alive": (int, "SECONDS", "idle time before a kept-alive connection closes (default 5)"),
    "drain_grace": (
        float,
        "SECONDS",
        "after SIGTERM, time to keep answering 503 so balancers notice (default 1)",
    ),
    "max_variables": (int, "N", "most variables a scenario may have (default 8)"),
    "max_horizon": (int, "N", "longest horizon a scenario may have (default 24)"),
    "log_format": (str, "FORMAT", "json (default) or text"),
    "tls_cert": (str, "FILE", "certificate chain (PEM) to serve HTTPS"),
    "tls_key": (str, "FILE", "private key (PEM) of --tls-cert"),
}


def env_name(field: str) -> str:
    return ENV_PREFIX + field.upper()


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """Adds every option, its default taken from the environment when set there."""
    for f in fields(ServerOptions):
        kind, metavar, text = _HELP[f.name]
        flag = "--" + f.name.replace("_", "-")
        parser.add_argument(
            flag,
            dest=f.name,
            type=kind,
            metavar=metavar,
            default=None,
            help=f"{text} [{env_name(f.name)}]",
            choices=("json", "text") if f.name == "log_format" else None,
        )


class OptionError(ValueError):
    pass


def options_from(
    args: argparse.Namespace, environ: Mapping[str, str] | None = None
) -> ServerOptions:
    """Command line values, then environment values, then defaults; checked for sense."""
    env: Mapping[str, str] = os.environ if environ is None else environ
    values = {}
    for f in fields(ServerOptions):
        kind = _HELP[f.name][0]
        given = getattr(args, f.name, None)
        if given is None and env_name(f.name) in env:
            raw = env[env_name(f.name)]
            try:
                given = kind(raw)
            except ValueError:
                raise OptionError(f"{env_name(f.name)}: not a valid value: {raw!r}") from None
        if given is not None:
            values[f.name] = given
    options = ServerOptions(**values)
    _check(options)
    return options


def _check(o: ServerOptions) -> None:
    positive = ("workers", "max_body", "max_head", "max_variables", "max_horizon")
    for name in positive:
        if getattr(o, name) < 1:
            raise OptionError(f"--{name.replace('_', '-')} must be at least 1")
    for name in ("threads", "queue"):
        if getattr(o, name) < 0:
            raise OptionError(f"--{name} must not be negative")
    for name in ("deadline", "head_timeout", "body_timeout", "keep_alive"):
        if not getattr(o, name) > 0:
            raise OptionError(f"--{name.replace('_', '-')} must be above 0")
    if not o.drain_grace >= 0:
        raise OptionError("--drain-grace must not be negative")
    if not 0 <= o.port <= 65535:
        raise OptionError("--port must be between 0 and 65535")
    if o.log_format not in ("json", "text"):
        raise OptionError("--log-format must be json or text")
    if (o.tls_cert is None) != (o.tls_key is None):
        raise OptionError("--tls-cert and --tls-key go together")
