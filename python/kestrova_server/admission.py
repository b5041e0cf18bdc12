"""A bounded pool of analysis threads behind a bounded admission queue.

A request is admitted only while fewer than threads + queue requests are admitted; the rest are
refused at once (503) instead of piling up. The analyses run on the engine's own threads, which
never take the interpreter lock: a finished analysis does not wait for the event loop to let go
of it, and the loop collects every analysis finished meanwhile in one wake-up.
"""

from __future__ import annotations

import asyncio
import logging
from collections.abc import Callable

import _kestrova_engine as engine

from .metrics import Metrics

# Analyses yield to the event loop: answering, refusing and handing out work stay prompt while
# every core analyses, and the cores stay just as busy.
ANALYSIS_NICE = 5

log = logging.getLogger("kestrova.server")


class Admission:
    def __init__(self, threads: int, queue_size: int, metrics: Metrics) -> None:
        self._capacity = threads + queue_size
        self._admitted = 0  # touched on the event loop's thread only
        self._metrics = metrics
        self._pool = engine.RequestPool(threads, nice=ANALYSIS_NICE)
        self._waiting: dict[int, Callable[[bytes | BaseException], None]] = {}
        self._analysis_cpu_counted = 0.0
        self._shown_queued = self._shown_running = 0  # what the gauges say
        self._watched: asyncio.AbstractEventLoop | None = None

    def full(self) -> bool:
        return self._admitted >= self._capacity

    def refuse(self) -> None:
        self._metrics.rejected.inc()

    def try_admit(self) -> bool:
        if self.full():
            self.refuse()
            return False
        self._admitted += 1
        return True

    def submit(
        self,
        body: bytes,
        seconds_left: float,
        max_variables: int,
        max_horizon: int,
        done: Callable[[bytes | BaseException], None],
    ) -> None:
        """Starts the analysis of `body`, which must have been admitted; `done` gets its result
        document, or its exception (a request still queued when its seconds are up raises
        DeadlineExceeded), on the event loop. The admission ends when the analysis does."""
        try:
            loop = asyncio.get_running_loop()
            if self._watched is not loop:
                loop.add_reader(self._pool.fileno(), self._collect)
                self._watched = loop
            job = self._pool.submit(
                body, max_variables=max_variables, max_horizon=max_horizon, timeout=seconds_left
            )
        except BaseException:
            self._admitted -= 1  # never queued: its place is free again
            raise
        self._waiting[job] = done

    def _collect(self) -> None:
        for job, result in self._pool.take_finished():
            self._admitted -= 1
            try:
                self._waiting.pop(job)(result)
            except Exception:  # one answer that fails to go out must not hold up the others
                log.exception("an analysis's answer failed")
        self._show_load()

    def _show_load(self) -> None:
        # Sampled as analyses finish: a gauge written on every submit too cost more than it told.
        # A gauge's file is written only when its value changes.
        queued, running = self._pool.queued, self._pool.running
        if queued != self._shown_queued:
            self._metrics.queue_depth.set(queued)
            self._shown_queued = queued
        if running != self._shown_running:
            self._metrics.in_flight.set(running)
            self._shown_running = running
        analysis_cpu = self._pool.analysis_cpu_seconds
        self._metrics.analysis_cpu.inc(analysis_cpu - self._analysis_cpu_counted)
        self._analysis_cpu_counted = analysis_cpu

    def close(self) -> None:
        """Waits for the analyses still queued or running."""
        if self._watched is not None and not self._watched.is_closed():
            self._watched.remove_reader(self._pool.fileno())
        self._pool.close()
