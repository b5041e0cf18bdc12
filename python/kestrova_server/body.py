"""Reading a request body within a size limit and a time limit."""

from __future__ import annotations

import asyncio

from starlette.requests import ClientDisconnect, Request


class BodyTooLarge(Exception):
    pass


class BodyTimeout(Exception):
    pass


async def read_body(request: Request, limit: int, deadline_at: float) -> bytes:
    """The whole body, or BodyTooLarge as soon as the declared length or the bytes received
    pass `limit` (nothing more is read), or BodyTimeout at `deadline_at` (loop time)."""
    declared = request.headers.get("content-length")
    if declared is not None and declared.isdigit() and int(declared) > limit:
        raise BodyTooLarge
    chunks = []
    size = 0
    try:
        async with asyncio.timeout_at(deadline_at):
            async for chunk in request.stream():
                size += len(chunk)
                if size > limit:
                    raise BodyTooLarge
                chunks.append(chunk)
    except TimeoutError:
        raise BodyTimeout from None
    except ClientDisconnect:
        raise BodyTimeout from None
    return b"".join(chunks)
