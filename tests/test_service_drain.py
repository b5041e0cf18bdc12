"""SIGTERM drains the service, and two instances behind nginx lose no call when one stops."""

import json
import os
import signal
import socket
import subprocess
import sys
import time

import kestrova
import pytest
from conftest import scenario
from servers.client_process import child_env
from servers.kestrova_service import Service, read_answer, server_extra_available
from servers.load_balancer import LoadBalancer
from servers.load_balancer import available as nginx_available
from servers.service_scenarios import request_body

pytestmark = pytest.mark.skipif(not server_extra_available(), reason="needs kestrova[server]")

BODY = request_body(scenario(), 5.0)
HEAD = (
    b"POST /v1/simulate HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
    b"Content-Length: " + str(len(BODY)).encode() + b"\r\n\r\n"
)


@pytest.mark.parametrize("workers", ["1", "2"])
def test_sigterm_finishes_requests_in_flight_refuses_new_ones_and_exits_0(workers):
    service = Service("--workers", workers, "--drain-grace", "1.5")
    try:
        in_flight = socket.create_connection(("127.0.0.1", service.port), timeout=10)
        in_flight.sendall(HEAD + BODY[:20])
        kept_alive = socket.create_connection(("127.0.0.1", service.port), timeout=10)
        kept_alive.sendall(b"GET /readyz HTTP/1.1\r\nHost: x\r\n\r\n")
        assert read_answer(kept_alive).startswith(b"HTTP/1.1 200 ")
        time.sleep(0.2)
        service.proc.send_signal(signal.SIGTERM)
        time.sleep(0.4)
        # Draining: not ready, and new analyses are sent elsewhere.
        kept_alive.sendall(b"GET /readyz HTTP/1.1\r\nHost: x\r\n\r\n")
        assert read_answer(kept_alive).startswith(b"HTTP/1.1 503 ")
        status, headers, body = service.post(BODY)
        assert status == 503 and headers["retry-after"] == "1"
        assert json.loads(body)["type"] == "urn:kestrova:problem:shutting-down"
        # The request that was in flight when the signal came is answered in full.
        in_flight.sendall(BODY[20:])
        answer = read_answer(in_flight)
        assert answer.startswith(b"HTTP/1.1 200 ")
        assert answer.partition(b"\r\n\r\n")[2] == kestrova.simulate_local(scenario(), 5.0).encode()
        assert service.proc.wait(20) == 0
        with pytest.raises(OSError):
            socket.create_connection(("127.0.0.1", service.port), timeout=2).close()
    finally:
        service.stop()


@pytest.mark.parametrize("workers", ["1", "2"])
def test_every_request_is_logged_by_the_time_the_service_has_stopped(workers):
    service = Service("--workers", workers, "--drain-grace", "0.3")
    try:
        ids = [f"logged-{n}" for n in range(30)]
        for request_id in ids:
            status, _, _ = service.request("GET", "/healthz", headers={"X-Request-ID": request_id})
            assert status == 200
        # The last answer goes out just before the process ends, well within the time an
        # access line may wait to be written with others.
        last = socket.create_connection(("127.0.0.1", service.port), timeout=10)
        last.sendall(HEAD.replace(b"Host: x", b"Host: x\r\nX-Request-ID: logged-last") + BODY[:20])
        time.sleep(0.2)
        service.proc.send_signal(signal.SIGTERM)
        time.sleep(0.6)
        last.sendall(BODY[20:])
        assert read_answer(last).startswith(b"HTTP/1.1 200 ")
        last.close()
        assert service.proc.wait(20) == 0
        service.wait_for_log_end()
        logged = [r["request_id"] for r in service.access_records()]
        assert sorted(logged) == sorted([*ids, "logged-last"])
    finally:
        service.stop()


# Evaluates through one session for a while and prints every outcome.
LOAD_CHILD = r"""
import json, sys, time
import kestrova
text, url, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
session = kestrova.KestrovaSession(text, base_url=url)
outcomes = []
end = time.monotonic() + seconds
while time.monotonic() < end:
    try:
        outcomes.append(session.evaluate(5.0))
    except RuntimeError as exc:
        outcomes.append("failed: " + str(exc))
sys.stdout.write(json.dumps(outcomes))
"""


def start_load(text, url, seconds):
    return subprocess.Popen(
        [sys.executable, "-c", LOAD_CHILD, text, url, str(seconds)],
        env=child_env(),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )


def finish_load(proc):
    out, err = proc.communicate(timeout=120)
    assert proc.returncode == 0, err.decode(errors="replace")
    return json.loads(out)


@pytest.mark.skipif(not nginx_available(), reason="needs nginx")
@pytest.mark.parametrize("stop", ["sigterm", "sigkill"])
def test_two_instances_behind_nginx_when_one_stops(clean_client_env, stop):
    text = scenario()
    expected = kestrova.simulate_local(text, 5.0)
    first = Service("--drain-grace", "0.5")
    second = Service("--drain-grace", "0.5")
    try:
        with LoadBalancer([first.port, second.port]) as balancer:
            assert kestrova.simulate(text, 5.0, base_url=balancer.url) == expected
            clients = [start_load(text, balancer.url, 4.0) for _ in range(4)]
            # Stop the first instance once it is serving the load, in the middle of the run.
            end = time.monotonic() + 20
            while len(first.access_records()) < 20 and time.monotonic() < end:
                time.sleep(0.05)
            assert len(first.access_records()) >= 20
            if stop == "sigterm":
                assert first.terminate() == 0
            else:
                os.kill(first.server_pid(), signal.SIGKILL)
                first.proc.wait(10)
            stopped_at = len(second.access_records())
            outcomes = [finish_load(client) for client in clients]
            failures = [[o for o in calls if o != expected] for calls in outcomes]
            assert all(outcomes)
            if stop == "sigterm":
                assert failures == [[] for _ in clients]
            else:
                # A crash can cut an answer already on its way, which no proxy can resend: at
                # most the one call each client had in flight fails, as a cut transfer. Every
                # later call fails over to the other instance.
                for lost in failures:
                    assert len(lost) <= 1, lost
                    assert all(o.startswith("failed: Failed to read API response") for o in lost)
            # The second instance carried the load on alone.
            assert len(second.access_records()) > stopped_at
            assert kestrova.simulate(text, 5.0, base_url=balancer.url) == expected
    finally:
        first.stop()
        second.stop()
