"""Prometheus metrics, correct across worker processes.

Every worker writes its samples to files in PROMETHEUS_MULTIPROC_DIR (set by the serving process
before any worker starts), and /metrics in any worker sums the files of all of them, so a scrape
sees the whole service whichever worker answers it.
"""

from __future__ import annotations

import os

from prometheus_client import (
    CONTENT_TYPE_LATEST,
    CollectorRegistry,
    Counter,
    Gauge,
    Histogram,
    generate_latest,
    multiprocess,
)

MULTIPROC_DIR_VARIABLE = "PROMETHEUS_MULTIPROC_DIR"

# From a do-nothing answer (well under 1 ms) up to past the longest deadline.
LATENCY_BUCKETS = (
    0.0005,
    0.001,
    0.0025,
    0.005,
    0.01,
    0.025,
    0.05,
    0.1,
    0.25,
    0.5,
    1.0,
    2.5,
    5.0,
    10.0,
)


class Metrics:
    def __init__(self) -> None:
        if not os.environ.get(MULTIPROC_DIR_VARIABLE):
            raise RuntimeError(f"{MULTIPROC_DIR_VARIABLE} must be set before the server starts")
        self.requests = Counter(
            "kestrova_http_requests_total", "HTTP requests answered", ["route", "status"]
        )
        self.latency = Histogram(
            "kestrova_http_request_duration_seconds",
            "Time from a request's head to the end of its answer",
            ["route"],
            buckets=LATENCY_BUCKETS,
        )
        self.queue_depth = Gauge(
            "kestrova_queue_depth",
            "Requests admitted and waiting for an analysis thread",
            multiprocess_mode="livesum",
        )
        self.in_flight = Gauge(
            "kestrova_analyses_in_flight",
            "Analyses running now",
            multiprocess_mode="livesum",
        )
        # The labelled series of each route and status, looked up once.
        self._labelled: dict[tuple[str, int], tuple[Counter, Histogram]] = {}
        self.analysis_cpu = Counter(
            "kestrova_analysis_cpu_seconds",
            "CPU time the analyses used; the rest of the process's is the service's own",
        )
        self.rejected = Counter(
            "kestrova_admission_rejected_total", "Requests refused because the queue was full"
        )

    def observe(self, route: str, status: int, seconds: float) -> None:
        labelled = self._labelled.get((route, status))
        if labelled is None:
            labelled = (self.requests.labels(route, str(status)), self.latency.labels(route))
            self._labelled[route, status] = labelled
        labelled[0].inc()
        labelled[1].observe(seconds)

    @staticmethod
    def exposition() -> tuple[bytes, str]:
        registry = CollectorRegistry()
        multiprocess.MultiProcessCollector(registry)  # type: ignore[no-untyped-call]
        return generate_latest(registry), CONTENT_TYPE_LATEST


def forget_worker(pid: int) -> None:
    """Drops the live gauges of a worker that has ended."""
    multiprocess.mark_process_dead(pid)  # type: ignore[no-untyped-call]
