"""RequestPool: the engine's own threads give analyse_request's results, collected in batches
through one descriptor."""

import json
import os
import select
import threading
import time
from pathlib import Path

import _kestrova_engine as engine
import pytest
from engine_requests import busy_document, request_body

EXAMPLES = sorted((Path(__file__).parent.parent / "examples").glob("*.json"))


def collect(pool, count, wait=60):
    """Every result of `count` jobs, by id, waiting on the descriptor as an event loop does."""
    results = {}
    while len(results) < count:
        readable, _, _ = select.select([pool.fileno()], [], [], wait)
        assert readable, "no analysis finished in time"
        for job, result in pool.take_finished():
            assert job not in results
            results[job] = result
    return results


def test_results_equal_analyse_request_for_every_example():
    bodies = [
        request_body(json.loads(path.read_text()), budget)
        for path in EXAMPLES
        for budget in (None, 0.0, 7.5, 40.0)
    ]
    bodies += [b"{", b'{"budget": null, "capability": "pro", "schema": {}}']
    pool = engine.RequestPool(3)
    try:
        jobs = {pool.submit(body, timeout=60): body for body in bodies}
        results = collect(pool, len(jobs))
        # Nothing left: the descriptor is quiet and nothing more is taken.
        assert select.select([pool.fileno()], [], [], 0)[0] == []
        assert pool.take_finished() == []
    finally:
        pool.close()
    assert set(results) == set(jobs)
    for job, body in jobs.items():
        try:
            expected = engine.analyse_request(body)
        except engine.Rejected as exc:
            assert isinstance(results[job], engine.Rejected)
            assert (results[job].kind, str(results[job])) == (exc.kind, str(exc))
        else:
            assert results[job] == expected


def test_limits_and_deadlines_come_back_as_exceptions():
    document = busy_document()
    pool = engine.RequestPool(1)
    try:
        over = pool.submit(request_body(document, None), max_variables=1, timeout=60)
        late = pool.submit(request_body(document, None), timeout=0.0)
        results = collect(pool, 2)
    finally:
        pool.close()
    assert isinstance(results[over], engine.Rejected) and results[over].kind == "over_limits"
    assert isinstance(results[late], engine.DeadlineExceeded)


def test_arguments_and_a_closed_pool_are_refused_plainly():
    with pytest.raises(ValueError):
        engine.RequestPool(0)
    with pytest.raises(ValueError):
        engine.RequestPool(1, nice=20)
    pool = engine.RequestPool(1)
    with pytest.raises(TypeError):
        pool.submit(b"{}")  # a timeout is required
    with pytest.raises(TypeError):
        pool.submit("not bytes", timeout=1)
    with pytest.raises(ValueError):
        pool.submit(b"{}", timeout=float("nan"))
    pool.close()
    pool.close()
    with pytest.raises(RuntimeError):
        pool.submit(b"{}", timeout=1)


def test_close_runs_the_queued_jobs_and_lets_other_threads_run_meanwhile():
    body = request_body(busy_document(), None)
    pool = engine.RequestPool(1)
    jobs = [pool.submit(body, timeout=60) for _ in range(6)]
    ticks = []
    ticker = threading.Thread(target=lambda: ticks.extend(range(1000)))
    closer = threading.Thread(target=pool.close)
    closer.start()
    ticker.start()
    ticker.join(30)
    closer.join(60)
    assert len(ticks) == 1000 and not closer.is_alive()
    assert sorted(job for job, _ in pool.take_finished()) == jobs
    assert (pool.queued, pool.running) == (0, 0)


@pytest.mark.skipif(not Path("/proc/self/task").is_dir(), reason="needs Linux /proc")
def test_nice_lowers_the_priority_of_the_pool_threads_only():
    def nice_values():
        values = {}
        for task in Path("/proc/self/task").iterdir():
            fields = thread_stat(task.name)
            if fields:
                values[task.name] = int(fields[16])
        return values

    before = nice_values()
    pool = engine.RequestPool(2, nice=5)
    try:
        # The threads set their own priority as they start.
        for _ in range(200):
            added = {t: n for t, n in nice_values().items() if t not in before}
            if len(added) == 2 and set(added.values()) == {before[str(os.getpid())] + 5}:
                break
            time.sleep(0.01)
        assert sorted(added.values()) == [before[str(os.getpid())] + 5] * 2
        assert nice_values()[str(os.getpid())] == before[str(os.getpid())]
    finally:
        pool.close()


@pytest.mark.skipif(not Path("/proc/self/task").is_dir(), reason="needs Linux /proc")
def test_one_request_at_a_time_keeps_to_one_thread():
    """The thread that finished last takes the next job: its memory is still in the cache."""
    before = set(os.listdir("/proc/self/task"))
    pool = engine.RequestPool(3)
    try:
        body = request_body(busy_document(), None)
        for _ in range(12):
            pool.submit(body, timeout=60)
            collect(pool, 1)
        added = set(os.listdir("/proc/self/task")) - before
        busy = [t for t in added if cpu_ticks(t) > 0]
    finally:
        pool.close()
    assert len(added) == 3 and len(busy) <= 1


def thread_stat(thread):
    """The fields after the name in a thread's /proc stat, or [] once the thread has ended
    (threads of earlier tests may still be finishing)."""
    try:
        return Path(f"/proc/self/task/{thread}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return []


def cpu_ticks(thread):
    fields = thread_stat(thread)
    return int(fields[11]) + int(fields[12]) if fields else 0
