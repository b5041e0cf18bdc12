"""uvicorn's httptools protocol with guards against slow and oversized request heads, and a
direct path for the requests the service exists for.

A connection must deliver each request's whole head (request line and headers) within the head
timeout, counted from the connection's start or from the end of the previous answer; otherwise it
is closed. A head larger than the limit gets 431 and the connection is closed, before the rest is
read.

A POST /v1/simulate whose body arrives with its head (the usual case) is answered straight from
the protocol: no task, no ASGI messages, the answer written in one piece. The Python work per
request adds to every analysis, and this path has a fraction of it. Every other request, and one
whose body is still on the way (it must arrive within the body's time limit), takes the
framework's path, which gives the same answers.
"""

from __future__ import annotations

import asyncio
import functools
import json
import logging
from collections.abc import Callable
from typing import cast

import httptools
from starlette.types import Receive, Scope, Send
from uvicorn._types import ASGI3Application
from uvicorn.config import Config
from uvicorn.middleware.proxy_headers import ProxyHeadersMiddleware
from uvicorn.protocols.http.httptools_impl import (
    STATUS_LINE,
    HttpToolsProtocol,
    RequestResponseCycle,
)

from .access import SIMULATE_PATH
from .body import BODY_ARRIVED
from .coalescing_transport import CoalescingTransport
from .problems import TYPE_BASE
from .simulate import INTERNAL_ERROR, Answer

# Answers a POST /v1/simulate whose whole body is here: scope, body, and where the answer goes.
DirectSimulate = Callable[[Scope, bytes, Callable[[Answer], None]], None]
# Headers by which a trusted proxy names the client it forwards.
FORWARDED_HEADERS = (b"x-forwarded-for", b"x-forwarded-proto")

log = logging.getLogger("kestrova.server")


def raw_problem(status_line: bytes, kind: str, title: str, detail: str) -> bytes:
    """A whole problem answer that ends the connection, for failures found before the
    application sees a request."""
    status = int(status_line.split()[0])
    body = json.dumps(
        {"type": TYPE_BASE + kind, "title": title, "status": status, "detail": detail}
    ).encode()
    return (
        b"HTTP/1.1 " + status_line + b"\r\n"
        b"content-type: application/problem+json\r\n"
        b"content-length: " + str(len(body)).encode() + b"\r\n"
        b"connection: close\r\n\r\n" + body
    )


HEAD_TOO_LARGE = raw_problem(
    b"431 Request Header Fields Too Large",
    "head-too-large",
    "Request head too large",
    "The request line and headers are over the limit.",
)
INVALID_HTTP = raw_problem(
    b"400 Bad Request", "invalid-http", "Not an HTTP/1.1 request", "The request does not parse."
)


def takes_direct_path(cycle: RequestResponseCycle) -> bool:
    scope = cycle.scope
    return (
        scope["path"] == SIMULATE_PATH
        and scope["method"] == "POST"
        and not cycle.waiting_for_100_continue
    )


async def _adjusted(scope: Scope, receive: Receive, send: Send) -> None:
    pass  # the proxy headers' middleware has set the scope's client: nothing more to do


@functools.cache  # one per server configuration
def proxy_adjustment(config: Config) -> Callable[[Scope], None]:
    """Gives a scope the client a trusted proxy forwarded, as the framework's path does: the
    same middleware, run to its end at once (it awaits nothing of its own)."""
    if not config.proxy_headers:
        return lambda scope: None
    middleware = ProxyHeadersMiddleware(_adjusted, config.forwarded_allow_ips)  # type: ignore[arg-type]

    def adjust(scope: Scope) -> None:
        if any(name in FORWARDED_HEADERS for name, _ in scope["headers"]):
            step = middleware(scope, None, None)  # type: ignore[arg-type]
            try:
                step.send(None)
            except StopIteration:
                pass

    return adjust


def guarded_protocol(
    head_timeout: float, max_head: int, direct: DirectSimulate | None = None
) -> type[HttpToolsProtocol]:
    class GuardedHttpToolsProtocol(HttpToolsProtocol):
        _coalescing: CoalescingTransport
        _head_timer: asyncio.TimerHandle | None = None
        _in_head = True
        _head_bytes = 0
        _parsed_head = 0
        _head_began = False  # a request began in the read being parsed
        _feeding = False  # inside data_received
        # A direct request whose body has not arrived yet in this read.
        _pending: tuple[RequestResponseCycle, ASGI3Application] | None = None
        # A direct answer waiting for the client to read what was sent before it.
        _held_answer: tuple[RequestResponseCycle, Answer] | None = None

        def connection_made(self, transport: asyncio.Transport) -> None:  # type: ignore[override]
            self._coalescing = CoalescingTransport(transport, self.loop)
            super().connection_made(self._coalescing)  # type: ignore[arg-type]
            self._await_head()

        def _await_head(self) -> None:
            self._in_head = True
            self._head_bytes = 0
            self._cancel_head_timer()
            self._head_timer = self.loop.call_later(head_timeout, self._head_timed_out)

        def _cancel_head_timer(self) -> None:
            if self._head_timer is not None:
                self._head_timer.cancel()
                self._head_timer = None

        def _head_timed_out(self) -> None:
            self._head_timer = None
            if self._in_head and not self.transport.is_closing():
                self.transport.close()

        def data_received(self, data: bytes) -> None:
            # As uvicorn's own, but a head over the limit gets 431 instead of 400. The head is
            # measured twice: its parsed parts (a head arriving whole in one read), and the
            # bytes of the reads it spans (a head trickling in). A read where a request begins
            # may also hold the requests before it, so its bytes do not count for the head.
            self._unset_keepalive_if_required()
            spanned = self._head_bytes + len(data) if self._in_head else 0
            self._head_began = False
            self._feeding = True
            try:
                self.parser.feed_data(data)
            except httptools.HttpParserUpgrade:
                self._unsupported_upgrade_warning()
            except httptools.HttpParserError:
                if max(spanned, self._head_bytes) > max_head:
                    self._refuse(HEAD_TOO_LARGE)
                else:
                    self._refuse(INVALID_HTTP)
            else:
                if self._in_head:
                    self._head_bytes = self._parsed_head if self._head_began else spanned
                    if self._head_bytes > max_head:
                        self._refuse(HEAD_TOO_LARGE)
            finally:
                self._feeding = False
            pending, self._pending = self._pending, None
            if pending is not None and not self.transport.is_closing():
                super()._start_asgi_task(*pending)  # the body is still on the way

        def _start_asgi_task(self, cycle: RequestResponseCycle, app: ASGI3Application) -> None:
            if direct is not None and takes_direct_path(cycle):
                if not cycle.more_body:  # a pipelined request, whole by now
                    self.loop.call_soon(self._answer_directly, cycle)
                    return None
                if self._feeding:  # its body may follow in this same read
                    self._pending = (cycle, app)
                    return None
            return super()._start_asgi_task(cycle, app)

        def _answer_directly(self, cycle: RequestResponseCycle) -> None:
            # Called by the loop, never from inside the parser: an answer given at once ends
            # its request as the framework's would, before the next request is parsed.
            assert direct is not None
            if cycle.disconnected:
                return
            try:
                scope = cast(Scope, cycle.scope)
                proxy_adjustment(self.config)(scope)
                direct(scope, bytes(cycle.body), lambda answer: self._send(cycle, answer))
            except Exception:
                log.exception("a request failed")
                self._send(cycle, INTERNAL_ERROR)

        def _send(self, cycle: RequestResponseCycle, answer: Answer) -> None:
            """Writes a whole answer in one piece, as the framework's path would."""
            if cycle.disconnected or cycle.response_complete or self.transport.is_closing():
                return
            if self.flow.write_paused:
                # The client is not reading: hold the answer, and with it every request behind
                # it, until it does, as the framework's path waits before it writes.
                self._held_answer = (cycle, answer)
                return
            status, headers, body = answer
            says_close = False
            parts = [STATUS_LINE[status]]
            for name, value in (*self.server_state.default_headers, *headers):
                says_close = says_close or (name == b"connection" and value == b"close")
                parts += (name, b": ", value, b"\r\n")
            keep_alive = cycle.keep_alive and not says_close
            if not keep_alive and not says_close:
                parts.append(b"connection: close\r\n")
            parts += (b"\r\n", body)
            cycle.response_started = cycle.response_complete = True
            cycle.waiting_for_100_continue = False
            self._coalescing.write_now(b"".join(parts))
            cycle.message_event.set()
            if not keep_alive:
                self.transport.close()
            cycle.on_response()

        def _refuse(self, answer: bytes) -> None:
            if not self.transport.is_closing():
                self.transport.write(answer)
                self.transport.close()

        def on_url(self, url: bytes) -> None:
            self._count_head_part(len(url))
            super().on_url(url)

        def on_header(self, name: bytes, value: bytes) -> None:
            self._count_head_part(len(name) + len(value) + 4)
            super().on_header(name, value)

        def _count_head_part(self, size: int) -> None:
            self._parsed_head += size
            if self._parsed_head > max_head:
                self._head_bytes = max(self._head_bytes, self._parsed_head)
                raise ValueError("request head over the limit")  # stops the parser

        def on_message_begin(self) -> None:
            self._in_head = True
            self._head_began = True
            self._parsed_head = 0
            super().on_message_begin()

        def on_headers_complete(self) -> None:
            self._in_head = False
            self._cancel_head_timer()
            super().on_headers_complete()

        def on_message_complete(self) -> None:
            super().on_message_complete()
            # The application need not wait for the body; the scope is a plain dict at run time.
            cast(dict[str, object], self.scope)[BODY_ARRIVED] = True
            pending = self._pending
            if pending is not None and pending[0] is self.cycle:
                self._pending = None
                self.loop.call_soon(self._answer_directly, pending[0])

        def on_response_complete(self) -> None:
            self._coalescing.flush()  # the answer is whole: no reason to hold it
            super().on_response_complete()
            # A pipelined request that already has its head is running now: no timer for it.
            idle = self.cycle is None or self.cycle.response_complete
            if idle and not self.transport.is_closing():
                self._await_head()

        def resume_writing(self) -> None:
            super().resume_writing()
            held, self._held_answer = self._held_answer, None
            if held is not None:
                self._send(*held)

        def connection_lost(self, exc: Exception | None) -> None:
            self._cancel_head_timer()
            self._pending = self._held_answer = None
            super().connection_lost(exc)

    return GuardedHttpToolsProtocol
