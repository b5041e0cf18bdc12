"""Reading a request body within a size limit and a time limit, straight from ASGI messages."""

from __future__ import annotations

import asyncio

from starlette.types import Receive, Scope

# Set in a request's scope by the HTTP protocol once the whole body has been received.
BODY_ARRIVED = "kestrova.body_arrived"


class BodyTooLarge(Exception):
    pass


class BodyTimeout(Exception):
    """The body did not arrive in time, or the client went away before sending it."""


async def read_body(
    scope: Scope, receive: Receive, declared: bytes | None, limit: int, deadline_at: float
) -> bytes:
    """The whole body, or BodyTooLarge as soon as the declared length or the bytes received
    pass `limit` (nothing more is read), or BodyTimeout at `deadline_at` (loop time)."""
    if declared is not None and declared.isdigit() and int(declared) > limit:
        raise BodyTooLarge
    if scope.get(BODY_ARRIVED):
        return await _receive_all(receive, limit)  # nothing left to wait for
    try:
        async with asyncio.timeout_at(deadline_at):
            return await _receive_all(receive, limit)
    except TimeoutError:
        raise BodyTimeout from None


async def _receive_all(receive: Receive, limit: int) -> bytes:
    chunks = []
    size = 0
    while True:
        message = await receive()
        if message["type"] == "http.disconnect":
            raise BodyTimeout
        chunk = message.get("body", b"")
        size += len(chunk)
        if size > limit:
            raise BodyTooLarge
        chunks.append(chunk)
        if not message.get("more_body", False):
            return chunks[0] if len(chunks) == 1 else b"".join(chunks)
