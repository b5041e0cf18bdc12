"""uvicorn's httptools protocol with guards against slow and oversized request heads.

A connection must deliver each request's whole head (request line and headers) within the head
timeout, counted from the connection's start or from the end of the previous answer; otherwise it
is closed. A head larger than the limit gets 431 and the connection is closed, before the rest is
read.
"""

from __future__ import annotations

import asyncio
import json
from typing import cast

import httptools
from uvicorn.protocols.http.httptools_impl import HttpToolsProtocol

from .body import BODY_ARRIVED
from .coalescing_transport import CoalescingTransport
from .problems import TYPE_BASE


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


def guarded_protocol(head_timeout: float, max_head: int) -> type[HttpToolsProtocol]:
    class GuardedHttpToolsProtocol(HttpToolsProtocol):
        _coalescing: CoalescingTransport
        _head_timer: asyncio.TimerHandle | None = None
        _in_head = True
        _head_bytes = 0
        _parsed_head = 0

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
            # measured twice: bytes received while it is incomplete (a head trickling in), and
            # its parsed parts (a head arriving whole in one read).
            self._unset_keepalive_if_required()
            if self._in_head:
                self._head_bytes += len(data)
            try:
                self.parser.feed_data(data)
            except httptools.HttpParserUpgrade:
                self._unsupported_upgrade_warning()
            except httptools.HttpParserError:
                if self._head_bytes > max_head:
                    self._refuse(HEAD_TOO_LARGE)
                else:
                    self._refuse(INVALID_HTTP)
                return
            if self._in_head and self._head_bytes > max_head:
                self._refuse(HEAD_TOO_LARGE)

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

        def on_response_complete(self) -> None:
            self._coalescing.flush()  # the answer is whole: no reason to hold it
            super().on_response_complete()
            # A pipelined request that already has its head is running now: no timer for it.
            idle = self.cycle is None or self.cycle.response_complete
            if idle and not self.transport.is_closing():
                self._await_head()

        def connection_lost(self, exc: Exception | None) -> None:
            self._cancel_head_timer()
            super().connection_lost(exc)

    return GuardedHttpToolsProtocol
