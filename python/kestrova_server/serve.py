"""Runs the service: binds the port, starts the workers, drains on SIGTERM and exits 0."""

from __future__ import annotations

import contextlib
import logging
import math
import os
import pathlib
import shutil
import signal
import socket
import tempfile
import time
from collections.abc import Iterator
from types import FrameType

from .keys import KeyRing
from .options import ServerOptions

log = logging.getLogger("kestrova.server")
DRAIN_SIGNALS = (signal.SIGTERM, signal.SIGINT)


def bind(options: ServerOptions) -> socket.socket:
    family = socket.AF_INET6 if ":" in options.host else socket.AF_INET
    # The protocol named explicitly: asyncio switches Nagle's algorithm off only on sockets
    # that say IPPROTO_TCP, and with it on every answer waits for the delayed ACK (40 ms).
    sock = socket.socket(family, socket.SOCK_STREAM, socket.IPPROTO_TCP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((options.host, options.port))
    sock.listen(2048)
    sock.set_inheritable(True)
    return sock


def run_worker(options: ServerOptions, keys: KeyRing | None, sock: socket.socket) -> int:
    import uvicorn

    from .app import ServiceState, build_app
    from .protocol import guarded_protocol

    class DrainingServer(uvicorn.Server):
        """On SIGTERM: answer 503 (and /readyz 503) for the drain grace, then stop accepting,
        let the requests in flight finish and return, so the process exits 0."""

        drain_ends: float | None = None

        @contextlib.contextmanager
        def capture_signals(self) -> Iterator[None]:
            # Unlike uvicorn's own, raises no signal again afterwards: the process exits 0.
            for sig in DRAIN_SIGNALS:
                signal.signal(sig, self.on_signal)
            yield

        def on_signal(self, sig: int, frame: FrameType | None) -> None:
            if self.drain_ends is None:
                state.draining = True
                self.drain_ends = time.monotonic() + options.drain_grace
                log.info("draining", extra={"fields": {"grace_seconds": options.drain_grace}})
            elif sig == signal.SIGINT:
                self.force_exit = True

        async def on_tick(self, counter: int) -> bool:
            if self.drain_ends is not None and time.monotonic() >= self.drain_ends:
                return True
            return await super().on_tick(counter)

    state = ServiceState()
    app, admission = build_app(options, keys, state)
    config = uvicorn.Config(
        app,
        http=guarded_protocol(options.head_timeout, options.max_head, app.simulate_whole),
        lifespan="off",
        log_config=None,
        access_log=False,
        server_header=False,
        timeout_keep_alive=options.keep_alive,
        # Room for the slowest request in flight: its body, then its analysis.
        timeout_graceful_shutdown=math.ceil(options.body_timeout + options.deadline) + 1,
        ssl_certfile=options.tls_cert,
        ssl_keyfile=options.tls_key,
    )
    server = DrainingServer(config)
    try:
        server.run(sockets=[sock])
    finally:
        admission.close()
        app.access_log.flush()
    return 0 if server.started else 1


def _die_with_parent() -> None:
    """Workers end when the supervising process does, however it ends."""
    try:
        import ctypes

        libc = ctypes.CDLL(None, use_errno=True)
        pr_set_pdeathsig = 1
        libc.prctl(pr_set_pdeathsig, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def supervise(options: ServerOptions, keys: KeyRing | None, sock: socket.socket) -> int:
    """Forks the workers, forwards SIGTERM/SIGINT to them, restarts one that dies unasked."""
    from .metrics import forget_worker

    children: set[int] = set()
    stopping = False
    failed = False

    def spawn() -> None:
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                for sig in DRAIN_SIGNALS:
                    signal.signal(sig, signal.SIG_DFL)
                _die_with_parent()
                status = run_worker(options, keys, sock)
            except BaseException:
                log.exception("worker failed")
            finally:
                os._exit(status)
        children.add(pid)

    def stop(sig: int, frame: FrameType | None) -> None:
        nonlocal stopping
        stopping = True
        for pid in list(children):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass

    for sig in DRAIN_SIGNALS:
        signal.signal(sig, stop)
    for _ in range(options.workers):
        spawn()
    while children:
        pid, status = os.wait()
        children.discard(pid)
        forget_worker(pid)
        code = os.waitstatus_to_exitcode(status)
        if stopping:
            failed |= code != 0
        else:
            log.error(
                "worker ended unasked; starting another",
                extra={"fields": {"pid": pid, "status": code}},
            )
            time.sleep(0.5)
            spawn()
    return 1 if failed else 0


def serve(options: ServerOptions) -> int:
    keys = KeyRing(options.keys_file) if options.keys_file else None
    own_metrics_dir = None
    given_dir = os.environ.get("PROMETHEUS_MULTIPROC_DIR")
    if given_dir:
        # Samples of an earlier run would be summed with this one's.
        for stale in pathlib.Path(given_dir).glob("*.db"):
            stale.unlink(missing_ok=True)
    else:
        own_metrics_dir = tempfile.mkdtemp(prefix="kestrova-metrics-")
        os.environ["PROMETHEUS_MULTIPROC_DIR"] = own_metrics_dir
    try:
        sock = bind(options)
        host, port = sock.getsockname()[:2]
        scheme = "https" if options.tls_cert else "http"
        if keys is None:
            log.warning(
                "NO KEYS FILE: every request is served without a key. "
                "Give --keys-file (or KESTROVA_SERVER_KEYS_FILE) before exposing this service."
            )
        log.info(
            "listening",
            extra={
                "fields": {
                    "url": f"{scheme}://{host}:{port}",
                    "port": port,
                    "workers": options.workers,
                    "threads_per_worker": options.analysis_threads,
                    "queue_per_worker": options.queue_size,
                }
            },
        )
        if options.workers == 1:
            for sig in DRAIN_SIGNALS:
                signal.signal(sig, signal.SIG_DFL)
            status = run_worker(options, keys, sock)
        else:
            status = supervise(options, keys, sock)
        log.info("stopped", extra={"fields": {"status": status}})
        return status
    finally:
        if own_metrics_dir is not None:
            shutil.rmtree(own_metrics_dir, ignore_errors=True)
