"""Reading a request body within a size limit and a time limit, straight from ASGI messages."""

from __future__ import annotations

import asyncio

from starlette.types import Receive


class BodyTooLarge(Exception):
    pass


class BodyTimeout(Exception):
    """The body did not arrive in time, or the client went away before sending it."""


async def read_body(
    receive: Receive, declared: bytes | None, limit: int, deadline_at: float
) -> bytes:
    """The whole body, or BodyTooLarge as soon as the declared length or the bytes received
    pass `limit` (nothing more is read), or BodyTimeout at `deadline_at` (loop time)."""
    if declared is not None and declared.isdigit() and int(declared) > limit:
        raise BodyTooLarge
    chunks = []
    size = 0
    try:
        async with asyncio.timeout_at(deadline_at):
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
                    break
    except TimeoutError:
        raise BodyTimeout from None
    return chunks[0] if len(chunks) == 1 else b"".join(chunks)
