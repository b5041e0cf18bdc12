"""The evaluation service under an open-loop load (h2load --rps, pinned to one core).

Prints medians and ratios measured side by side in one run:
- the engine alone: wall and CPU time of one direct call of the native entry;
- CPU per request that the service adds over that direct call;
- throughput at saturation against the engine's ceiling (cores / engine time);
- p50 and p99 at half of capacity, beside /healthz (a do-nothing endpoint) as the floor;
- twice capacity: the share of fast 503s, their latency, and client time-outs;
- memory over a soak at half capacity (SOAK_SECONDS, default 60; the full check is 600).
For a small scenario (about 1 ms) and the worst local case.
"""

import os
import pathlib
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))

import _kestrova_engine as engine
from servers.kestrova_service import Service
from servers.service_scenarios import request_body, small_case, worst_local_case

CORES = len(os.sched_getaffinity(0))
SOAK_SECONDS = float(os.environ.get("SOAK_SECONDS", "60"))
STEP_SECONDS = float(os.environ.get("STEP_SECONDS", "6"))
GENERATOR_CORE = os.environ.get("GENERATOR_CORE", "0")
# Connections each sending at a fixed rate (h2load --rps), started one by one.
CLIENTS = int(os.environ.get("CLIENTS", "16"))
QUEUE = 32  # per worker
# Enough connections to have more requests open than the service admits, so that the queue can
# fill (each HTTP/1.1 connection holds one request at a time).
OVERLOAD_CLIENTS = 256
# The default layout: one process, one analysis thread per core. The engine's threads never
# take the interpreter lock, so one event loop keeps every core busy; with several processes the
# kernel gives each new connection to whichever process accepts first, so a few kept-alive
# connections can all land on one of them (SERVER_ARGS="--workers 2 --threads 1" to compare).
SERVER_ARGS = os.environ.get("SERVER_ARGS", "--workers 1").split()


def engine_time(body, rounds):
    """Median wall and thread-CPU seconds of one direct call."""
    for _ in range(20):
        engine.analyse_request(body)
    walls, cpus = [], []
    for _ in range(rounds):
        w, c = time.perf_counter(), time.thread_time()
        engine.analyse_request(body)
        cpus.append(time.thread_time() - c)
        walls.append(time.perf_counter() - w)
    return statistics.median(walls), statistics.median(cpus)


def engine_parallel_rate(body, seconds=2.0):
    """Analyses a second of the engine alone on one thread per core (its own pool, no HTTP):
    what this machine's cores really give together, beside the ideal cores / engine time."""
    pool = engine.RequestPool(CORES)
    try:
        batch = 16 * CORES
        done = 0
        start = time.perf_counter()
        while time.perf_counter() - start < seconds:
            for _ in range(batch):
                pool.submit(body, timeout=60)
            finished = 0
            while finished < batch:
                select.select([pool.fileno()], [], [], 60)
                finished += len(pool.take_finished())
            done += batch
        return done / (time.perf_counter() - start)
    finally:
        pool.close()


def engine_paced_cpu(body, rate, seconds):
    """Analysis CPU seconds per request of the engine alone (its own pool, one thread per core,
    no HTTP) fed `rate` requests a second: on a virtual machine, work that follows an idle gap
    runs slower than a tight loop of direct calls, and the service's analyses meet the same."""
    pool = engine.RequestPool(CORES, nice=5)
    try:
        count = max(1, int(rate * seconds))
        start = time.perf_counter()
        cpu_before = pool.analysis_cpu_seconds
        finished = 0
        for index in range(count):
            due = start + index / rate
            while (wait := due - time.perf_counter()) > 0:
                if select.select([pool.fileno()], [], [], wait)[0]:
                    finished += len(pool.take_finished())
            pool.submit(body, timeout=60)
        while finished < count:
            select.select([pool.fileno()], [], [], 60)
            finished += len(pool.take_finished())
        return (pool.analysis_cpu_seconds - cpu_before) / count
    finally:
        pool.close()


def analysis_cpu(service):
    """CPU seconds the service's analyses have used, as its /metrics tells."""
    _, _, text = service.request("GET", "/metrics")
    for line in text.decode().splitlines():
        if line.startswith("kestrova_analysis_cpu_seconds_total "):
            return float(line.split()[1])
    return 0.0


def tree_pids(pid):
    """The process and its children (the workers)."""
    pids = [pid]
    for path in pathlib.Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = path.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            pids.append(int(path.parent.name))
    return pids


def process_tree_cpu(pid):
    """User + system seconds of the process and its workers."""
    total = 0.0
    tick = os.sysconf("SC_CLK_TCK")
    for p in tree_pids(pid):
        try:
            fields = pathlib.Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += (int(fields[11]) + int(fields[12])) / tick
    return total


def generator_cpu():
    """User + system seconds of the load generators run so far (ended children)."""
    times = os.times()
    return times.children_user + times.children_system


def rss_kib(pid):
    """Resident memory of the process and its workers."""
    total = 0
    for p in tree_pids(pid):
        for line in pathlib.Path(f"/proc/{p}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                total += int(line.split()[1])
    return total


class Load:
    """One h2load run: `rate` requests a second for `seconds`, open loop."""

    def __init__(self, url, rate, seconds, body=None, clients=CLIENTS):
        self.dir = tempfile.mkdtemp(prefix="kestrova-load-")
        log = os.path.join(self.dir, "requests.log")
        clients = max(1, min(clients, int(rate)))
        per_client = rate / clients
        period_ms = max(1, round(1000 / rate))
        command = [
            "taskset",
            "-c",
            GENERATOR_CORE,
            "h2load",
            "--h1",
            "-c",
            str(clients),
            "--rps",
            f"{per_client:.3f}",
            "-n",
            str(max(clients, int(rate * seconds))),
            "--log-file",
            log,
            # Connections start a request's interval apart (h2load counts the period in whole
            # milliseconds), so that their fixed rates interleave instead of sending together.
            "--rate",
            str(max(1, round(rate * period_ms / 1000))),
            "--rate-period",
            f"{period_ms}ms",
            "-T",
            "30",
        ]
        if body is not None:
            data = os.path.join(self.dir, "body.json")
            pathlib.Path(data).write_bytes(body)
            command += ["-d", data, "-H", "content-type: application/json"]
        self.start = time.monotonic()
        done = subprocess.run(command + [url], capture_output=True, text=True, check=False)
        self.elapsed = time.monotonic() - self.start
        self.output = done.stdout
        rows = [line.split("\t") for line in pathlib.Path(log).read_text().splitlines()]
        self.statuses = [int(r[1]) for r in rows]
        self.latencies = [int(r[2]) / 1e6 for r in rows]
        shutil.rmtree(self.dir)
        found = re.search(r"(\d+) timeout", self.output)
        self.timeouts = int(found.group(1)) if found else 0
        found = re.search(r"finished in ([\d.]+)(m?s)", self.output)
        self.seconds = float(found.group(1)) / (1000 if found.group(2) == "ms" else 1)

    def latency(self, status, q):
        values = sorted(lat for s, lat in zip(self.statuses, self.latencies, strict=True) if s == status)
        if not values:
            return float("nan")
        return values[min(len(values) - 1, int(q * len(values)))]

    def count(self, status):
        return sum(1 for s in self.statuses if s == status)


def ms(seconds):
    return f"{seconds * 1e3:7.3f} ms"


def measure(name, text, soak):
    body = request_body(text)
    wall, cpu = engine_time(body, 400)
    ceiling = CORES / wall
    parallel = engine_parallel_rate(body)
    print(f"\n{name}")
    print(
        f"  engine, direct call:            wall {ms(wall)}  CPU {ms(cpu)}  "
        f"ceiling {ceiling:7.0f} req/s on {CORES} cores; the engine alone on {CORES} threads "
        f"does {parallel:7.0f} req/s ({100 * parallel / ceiling:4.1f} % of the ceiling)"
    )
    with Service(*SERVER_ARGS, "--queue", str(QUEUE), lifetime=3600) as service:
        pid = service.server_pid()
        url = service.base_url() + "/v1/simulate"
        Load(url, min(200, ceiling / 4), 2, body)  # warm up

        # CPU per request: a moderate rate, the server's CPU over the run divided by requests;
        # the service's own part is that less the CPU its analyses used (from /metrics).
        rate = ceiling * 0.3
        before, analyses_before = process_tree_cpu(pid), analysis_cpu(service)
        run = Load(url, rate, STEP_SECONDS, body)
        used = process_tree_cpu(pid) - before
        analyses = analysis_cpu(service) - analyses_before
        answered = run.count(200)
        per_request = used / answered
        paced = engine_paced_cpu(body, rate, STEP_SECONDS)
        print(
            f"  service CPU per request:        {ms(per_request)}  added over the direct "
            f"call: {ms(per_request - cpu)} (target <= 0.5 ms); its analyses "
            f"{ms(analyses / answered)}, the rest {ms((used - analyses) / answered)}"
        )
        print(
            f"  the engine alone at that rate:  {ms(paced)} an analysis; the service adds "
            f"{ms(per_request - paced)} over it"
        )

        # Saturation: offered 1.3 x the ceiling; the 200s a second are the throughput. The
        # generator shares the machine, so the share of what it leaves is shown beside.
        generator_before = generator_cpu()
        service_before = process_tree_cpu(pid)
        run = Load(url, ceiling * 1.3, STEP_SECONDS, body)
        generator_cores = (generator_cpu() - generator_before) / run.elapsed
        service_cores = (process_tree_cpu(pid) - service_before) / run.elapsed
        capacity = run.count(200) / run.seconds
        print(
            f"  throughput at saturation:       {capacity:7.0f} req/s = "
            f"{100 * capacity / ceiling:5.1f} % of the ceiling (target >= 85 %), "
            f"{100 * capacity / parallel:5.1f} % of the engine alone on {CORES} threads; "
            f"{run.count(503)} fast 503s; the service used {service_cores:.2f} cores, "
            f"the generator {generator_cores:.2f}"
        )

        half = capacity / 2
        floor = Load(service.base_url() + "/healthz", half, STEP_SECONDS)
        run = Load(url, half, STEP_SECONDS, body)
        print(
            f"  half capacity ({half:5.0f} req/s):    p50 {ms(run.latency(200, 0.5))}  "
            f"p99 {ms(run.latency(200, 0.99))}   /healthz p50 {ms(floor.latency(200, 0.5))}  "
            f"p99 {ms(floor.latency(200, 0.99))}"
        )

        run = Load(url, capacity * 2, STEP_SECONDS, body, clients=OVERLOAD_CLIENTS)
        total = len(run.statuses)
        print(
            f"  twice capacity ({capacity * 2:5.0f} req/s):  {run.count(200)} x 200, "
            f"{run.count(503)} x 503 ({100 * run.count(503) / max(1, total):4.1f} %), "
            f"503 p50 {ms(run.latency(503, 0.5))} p99 {ms(run.latency(503, 0.99))}, "
            f"200 p99 {ms(run.latency(200, 0.99))}, {run.timeouts} client time-outs, "
            f"other statuses {total - run.count(200) - run.count(503)}"
        )

        if soak:
            samples = []
            end = time.monotonic() + SOAK_SECONDS
            while time.monotonic() < end:
                Load(url, half, min(10.0, SOAK_SECONDS), body)
                samples.append(rss_kib(pid))
            first, last = samples[0], samples[-1]
            print(
                f"  soak {SOAK_SECONDS:.0f} s at half capacity: RSS {first / 1024:.1f} MiB "
                f"after the first 10 s, {last / 1024:.1f} MiB at the end "
                f"({(last - first) / 1024:+.1f} MiB), peak {max(samples) / 1024:.1f} MiB"
            )


def main():
    if shutil.which("h2load") is None:
        print("h2load is not installed (Debian package nghttp2-client)")
        return 1
    print(
        f"kestrova serve {' '.join(SERVER_ARGS)} under open-loop load (h2load pinned to core "
        f"{GENERATOR_CORE}, {CLIENTS} connections, {OVERLOAD_CLIENTS} at twice capacity; queue "
        f"{QUEUE} a worker; {STEP_SECONDS:.0f} s a step; medians)"
    )
    measure("small scenario (3 variables, H 12)", small_case(), soak=True)
    measure("worst local case (5 variables, H 12, expansion limit)", worst_local_case(), soak=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
