"""SIGTERM drains the service, and two instances behind nginx lose no call when one stops."""

import json
import signal
import socket
import time

import kestrova
import pytest
from conftest import scenario
from servers.client_process import finish_client, start_client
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


@pytest.mark.skipif(not nginx_available(), reason="needs nginx")
@pytest.mark.parametrize("stop", ["sigterm", "sigkill"])
def test_two_instances_behind_nginx_lose_no_call_when_one_stops(clean_client_env, stop):
    text = scenario()
    expected = kestrova.simulate_local(text, 5.0)
    first = Service("--drain-grace", "0.5")
    second = Service("--drain-grace", "0.5")
    try:
        with LoadBalancer([first.port, second.port]) as balancer:
            assert kestrova.simulate(text, 5.0, base_url=balancer.url) == expected
            clients = [start_client(text, balancer.url, calls=60, budget=5.0) for _ in range(4)]
            time.sleep(1.0)
            if stop == "sigterm":
                assert first.terminate() == 0
            else:
                first.proc.send_signal(signal.SIGKILL)
                first.proc.wait(10)
            outcomes = [finish_client(client, timeout=120) for client in clients]
            for outcome in outcomes:
                calls = [outcome, *outcome["then"]]
                assert [c.get("ok") for c in calls] == [expected] * len(calls), [
                    c.get("msg") for c in calls if "ok" not in c
                ]
            # The second instance took over: it answered after the first had gone.
            served_by_second = [r for r in second.access_records() if r["path"] == "/v1/simulate"]
            assert len(served_by_second) > 0
            assert kestrova.simulate(text, 5.0, base_url=balancer.url) == expected
    finally:
        first.stop()
        second.stop()
