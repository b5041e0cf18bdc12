"""A bounded pool of analysis threads behind a bounded admission queue.

A request is admitted only while fewer than threads + queue requests are admitted; the rest are
refused at once (503) instead of piling up. The analysis runs on a pool thread with the
interpreter lock released, so the event loop keeps answering meanwhile.
"""

from __future__ import annotations

import asyncio
import time
from collections.abc import Callable
from concurrent.futures import ThreadPoolExecutor

from .metrics import Metrics


class QueueExpired(Exception):
    """The request waited in the queue past its deadline; it was not analysed."""


class Admission:
    def __init__(self, threads: int, queue: int, metrics: Metrics) -> None:
        self._executor = ThreadPoolExecutor(threads, thread_name_prefix="kestrova-analysis")
        self._capacity = threads + queue
        self._admitted = 0  # touched on the event loop's thread only
        self._metrics = metrics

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
        future = self._executor.submit(self._job, work, deadline_at)
        future.add_done_callback(lambda _: loop.call_soon_threadsafe(self._release))
        return await asyncio.wrap_future(future)

    def _release(self) -> None:
        self._admitted -= 1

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
        """Waits for the analyses still running."""
        self._executor.shutdown(wait=True)
