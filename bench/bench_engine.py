"""The private engine entry against the public local entry on the same scenarios, side by side
in one run, and the engine on four threads against one (it releases the interpreter lock).
Prints medians over repeated runs; run with the built modules on PYTHONPATH (or installed)."""

import hashlib
import json
import os
import statistics
import sys
import threading
import time
from pathlib import Path

import _kestrova_engine as engine
import kestrova

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from scenario_generator import generate_budget, generate_document

ROOT = Path(__file__).resolve().parent.parent
REPEAT = 7
THREADS = 4


def scenarios():
    """(scenario text, budget): the shipped examples with a few budgets, then generated ones."""
    cases = []
    for path in sorted((ROOT / "examples").glob("*.json")):
        for budget in (None, 5.0, 40.0):
            cases.append((path.read_text(), budget))
    for seed in range(150):
        cases.append((json.dumps(generate_document(seed)), generate_budget(seed)))
    return cases


def body_of(text, budget):
    return json.dumps(
        {"budget": budget, "capability": "lite", "schema": json.loads(text)}
    ).encode()


def busy_bodies(count):
    """Scenarios that each compile the most states with many actions: milliseconds of work
    per call, so the threads measure the analysis rather than the call overhead."""
    bodies = []
    for k in range(count):
        names = ["a", "b", "c"]
        document = generate_document(k)
        document["time"]["horizon"] = 12
        document["resources"] = {"energy": {"initial": 40, "min": 0}}
        document["variables"] = {
            n: {"type": "int", "initial": 0, "min": 0, "max": 60, "discretization": 1}
            for n in names
        }
        document["actions"] = [
            {
                "name": f"s{i}",
                "cost": {"energy": 1 + (i + k) % 3},
                "effects": {names[i % 3]: {"op": "add", "value": 1 + i % 4}},
            }
            for i in range(40)
        ]
        document["transitions"] = []
        document["constraints"] = []
        bodies.append(body_of(json.dumps(document), 30.0))
    return bodies


def on_threads(call, items, threads):
    """call(item) for every item, the items dealt out in turn to `threads` threads."""
    workers = [
        threading.Thread(target=lambda k=k: [call(item) for item in items[k::threads]])
        for k in range(threads)
    ]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()


def median_wall_and_parallelism(run):
    """Median wall seconds, and the median of process CPU seconds per wall second: about 1 on
    one thread, up to the number of free cores when the threads truly run at once."""
    walls, parallelism = [], []
    for _ in range(REPEAT):
        start, cpu = time.perf_counter(), time.process_time()
        run()
        wall = time.perf_counter() - start
        walls.append(wall)
        parallelism.append((time.process_time() - cpu) / wall)
    return statistics.median(walls), statistics.median(parallelism)


def side_by_side(public, private):
    """Medians of both, each round timing one then the other, so both see the same machine."""
    public_samples, private_samples = [], []
    for _ in range(REPEAT):
        start = time.perf_counter()
        public()
        public_samples.append(time.perf_counter() - start)
        start = time.perf_counter()
        private()
        private_samples.append(time.perf_counter() - start)
    return statistics.median(public_samples), statistics.median(private_samples)


def main():
    cases = scenarios()
    bodies = [body_of(text, budget) for text, budget in cases]
    for (text, budget), body in zip(cases, bodies, strict=True):
        assert (
            engine.analyse_request(body)
            == kestrova.simulate_local(text, budget).encode()
        )

    public, private = side_by_side(
        lambda: [kestrova.simulate_local(text, budget) for text, budget in cases],
        lambda: [engine.analyse_request(body) for body in bodies],
    )
    print(f"bench_engine ({len(cases)} scenarios per pass; medians of {REPEAT} runs)")
    print(f"  kestrova.simulate_local           {public * 1e3:9.1f} ms/pass")
    print(f"  _kestrova_engine.analyse_request  {private * 1e3:9.1f} ms/pass")
    print(f"  engine / local time ratio: {private / public:.2f}")

    busy = busy_bodies(96)
    one, one_cpu = median_wall_and_parallelism(
        lambda: on_threads(engine.analyse_request, busy, 1)
    )
    four, four_cpu = median_wall_and_parallelism(
        lambda: on_threads(engine.analyse_request, busy, THREADS)
    )
    print(
        f"  {len(busy)} busy requests, 1 thread   {one * 1e3:9.1f} ms  (CPU/wall {one_cpu:.2f})"
    )
    print(
        f"  {len(busy)} busy requests, {THREADS} threads  {four * 1e3:9.1f} ms  (CPU/wall {four_cpu:.2f})"
    )
    print(
        f"  speed-up {THREADS} threads / 1: {one / four:.2f} (on {os.cpu_count()} cores, load shared)"
    )

    # Yardstick in the same run: a builtin known to release the lock, hashing 48 blocks.
    blocks = [bytes([k]) * (4 << 20) for k in range(48)]

    def digest(block):
        return hashlib.sha256(block).digest()

    one_hash, _ = median_wall_and_parallelism(lambda: on_threads(digest, blocks, 1))
    four_hash, _ = median_wall_and_parallelism(
        lambda: on_threads(digest, blocks, THREADS)
    )
    print(
        f"  yardstick sha256 speed-up {THREADS} threads / 1: {one_hash / four_hash:.2f}"
    )


if __name__ == "__main__":
    main()
