"""Per-request context: the X-Request-ID, the metrics and the access log line.

A plain ASGI wrapper (no per-request task), so it adds little to every answer. POST /v1/simulate
goes straight to its lean endpoint, which hands back its answer for this wrapper to send; every
other request goes through the framework. The log line holds no body and no header value other
than the request id: keys never reach it.
"""

from __future__ import annotations

import itertools
import os
import re
import time
from collections.abc import Callable

from starlette.types import ASGIApp, Message, Receive, Scope, Send

from .logs import AccessFields, AccessLog
from .metrics import Metrics
from .simulate import Answer, SimulateEndpoint

REQUEST_ID_HEADER = b"x-request-id"
# A client's id is echoed only when it is short and plain, so it cannot forge log lines.
_USABLE_ID = re.compile(rb"[A-Za-z0-9._:@/+=-]{1,128}")
ROUTES = frozenset({"/v1/simulate", "/v1/info", "/healthz", "/readyz", "/metrics", "/openapi.json"})


class RequestIds:
    """Ids unique across workers and restarts without a system call each: a random prefix
    drawn once per process, and a counter."""

    def __init__(self) -> None:
        self._prefix = os.urandom(8).hex()
        self._counter = itertools.count()

    def take(self, headers: list[tuple[bytes, bytes]]) -> bytes:
        for name, value in headers:
            if name == REQUEST_ID_HEADER and _USABLE_ID.fullmatch(value):
                return value
        return f"{self._prefix}{next(self._counter):016x}".encode()


SIMULATE_PATH = "/v1/simulate"


class RequestContext:
    def __init__(
        self,
        app: ASGIApp,
        simulate: SimulateEndpoint,
        metrics: Metrics,
        access_log: AccessLog,
        version: str,
    ) -> None:
        self.app = app
        self.access_log = access_log
        self.simulate = simulate
        self.metrics = metrics
        self.version_header = (b"x-kestrova-version", version.encode())
        self.request_ids = RequestIds()

    async def __call__(self, scope: Scope, receive: Receive, send: Send) -> None:
        if scope["type"] != "http":
            return await self.app(scope, receive, send)
        started = time.monotonic()
        request_id = self.request_ids.take(scope["headers"])
        if scope["path"] == SIMULATE_PATH and scope["method"] == "POST":
            return await self._simulate(scope, receive, send, started, request_id)
        answer: dict[str, int] = {"status": 500, "bytes": 0, "recorded": 0}

        async def send_with_context(message: Message) -> None:
            if message["type"] == "http.response.start":
                answer["status"] = message["status"]
                message = dict(message)
                message["headers"] = [
                    *message.get("headers", ()),
                    (REQUEST_ID_HEADER, request_id),
                    self.version_header,
                ]
            elif message["type"] == "http.response.body":
                answer["bytes"] += len(message.get("body", b""))
                if not message.get("more_body", False):
                    answer["recorded"] = 1
                    self._record(scope, request_id, started, answer["status"], answer["bytes"])
            await send(message)

        try:
            await self.app(scope, receive, send_with_context)
        finally:
            if not answer["recorded"]:
                self._record(scope, request_id, started, answer["status"], answer["bytes"])

    async def _simulate(
        self, scope: Scope, receive: Receive, send: Send, started: float, request_id: bytes
    ) -> None:
        try:
            answer = await self.simulate.answer(scope, receive, started)
        except BaseException:
            self._record(scope, request_id, started, 500, 0)
            raise
        status, headers, body = self._finish(scope, request_id, started, answer)
        await send({"type": "http.response.start", "status": status, "headers": headers})
        await send({"type": "http.response.body", "body": body})

    def simulate_whole(self, scope: Scope, body: bytes, reply: Callable[[Answer], None]) -> None:
        """POST /v1/simulate straight from the HTTP protocol, for a request whose whole body has
        arrived: no task, no ASGI messages. `reply` gets the answer to send."""
        started = time.monotonic()
        request_id = self.request_ids.take(scope["headers"])
        self.simulate.answer_whole(
            scope["headers"],
            body,
            started,
            lambda answer: reply(self._finish(scope, request_id, started, answer)),
        )

    def _finish(self, scope: Scope, request_id: bytes, started: float, answer: Answer) -> Answer:
        """The answer with the request's id and the service's version; counted before it
        leaves, so that a client that reads /metrics right after it finds it there."""
        status, headers, body = answer
        headers = [*headers, (REQUEST_ID_HEADER, request_id), self.version_header]
        self._record(scope, request_id, started, status, len(body))
        return status, headers, body

    def _record(
        self, scope: Scope, request_id: bytes, started: float, status: int, bytes_out: int
    ) -> None:
        seconds = time.monotonic() - started
        path = scope["path"]
        route = path if path in ROUTES else "other"
        self.metrics.observe(route, status, seconds)
        client = scope.get("client")
        self.access_log.write(
            AccessFields(
                request_id.decode(),
                scope["method"],
                route,
                status,
                round(seconds * 1000, 3),
                bytes_out,
                client[0] if client else None,
            )
        )
