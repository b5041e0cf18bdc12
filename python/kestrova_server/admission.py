"""A bounded pool of analysis threads behind a bounded admission queue.

A request is admitted only while fewer than threads + queue requests are admitted; the rest are
refused at once (503) instead of piling up. The analysis runs on a pool thread with the
interpreter lock released, so the event loop keeps answering meanwhile. A finished analysis
wakes the event loop once: it settles the request's future and ends its admission together.
"""

from __future__ import annotations

import asyncio
import queue
import threading
import time
from collections.abc import Callable

from .metrics import Metrics


class QueueExpired(Exception):
    """The request waited in the queue past its deadline; it was not analysed."""


_Job = tuple[Callable[[float], bytes], float, asyncio.Future[bytes], asyncio.AbstractEventLoop]


class Admission:
    def __init__(self, threads: int, queue_size: int, metrics: Metrics) -> None:
        self._capacity = threads + queue_size
        self._admitted = 0  # touched on the event loop's thread only
        self._metrics = metrics
        self._jobs: queue.SimpleQueue[_Job | None] = queue.SimpleQueue()
        self._threads = [
            threading.Thread(target=self._serve, name=f"kestrova-analysis-{n}", daemon=True)
            for n in range(threads)
        ]
        for thread in self._threads:
            thread.start()

    def full(self) -> bool:
        return self._admitted >= self._capacity

    def refuse(self) -> None:
        self._metrics.rejected.inc()

    def try_admit(self) -> bool:
        if self.full():
            self.refuse()
            return False
        self._admitted += 1
        self._metrics.queue_depth.inc()
        return True

    async def run(self, work: Callable[[float], bytes], deadline_at: float) -> bytes:
        """Runs work(seconds left) on a pool thread; the request must have been admitted. The
        admission ends when the work does, even if the awaiting request has gone."""
        loop = asyncio.get_running_loop()
        future: asyncio.Future[bytes] = loop.create_future()
        self._jobs.put((work, deadline_at, future, loop))
        return await future

    def _serve(self) -> None:
        while (job := self._jobs.get()) is not None:
            work, deadline_at, future, loop = job
            try:
                result, error = self._job(work, deadline_at), None
            except BaseException as exc:  # handed to the awaiting request
                result, error = b"", exc
            try:
                loop.call_soon_threadsafe(self._settle, future, result, error)
            except RuntimeError:  # the loop has closed: nobody waits any more
                pass

    def _settle(
        self, future: asyncio.Future[bytes], result: bytes, error: BaseException | None
    ) -> None:
        self._admitted -= 1
        if future.done():  # the request was cancelled meanwhile
            return
        if error is None:
            future.set_result(result)
        else:
            future.set_exception(error)

    def _job(self, work: Callable[[float], bytes], deadline_at: float) -> bytes:
        self._metrics.queue_depth.dec()
        left = deadline_at - time.monotonic()
        if left <= 0:
            raise QueueExpired
        self._metrics.in_flight.inc()
        try:
            return work(left)
        finally:
            self._metrics.in_flight.dec()

    def close(self) -> None:
        """Waits for the analyses still queued or running."""
        for _ in self._threads:
            self._jobs.put(None)
        for thread in self._threads:
            thread.join()
