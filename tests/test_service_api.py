"""The evaluation service end to end: the module's evaluate() against `kestrova serve`."""

import json
import pathlib
import random
import socket
import threading

import kestrova
import pytest
from conftest import scenario, scenario_document
from servers import certificates
from servers.client_process import finish_client, run_client, start_client
from servers.forward_proxy import ForwardProxy
from servers.forward_proxy import available as tinyproxy_available
from servers.kestrova_service import Service, read_answer, server_extra_available
from servers.service_scenarios import request_body

pytestmark = pytest.mark.skipif(not server_extra_available(), reason="needs kestrova[server]")

EXAMPLES = sorted((pathlib.Path(__file__).parent.parent / "examples").glob("*.json"))


@pytest.fixture(scope="module")
def service():
    with Service("--workers", "2") as running:
        yield running


def generated_scenarios(count, seed=1234):
    """Scenarios within the local caps: 1 to 5 variables, horizons 1 to 12, mixed actions."""
    rng = random.Random(seed)
    for index in range(count):
        names = [f"v{i}" for i in range(rng.randint(1, 5))]
        variables = {
            name: {
                "type": rng.choice(["int", "float"]),
                "initial": rng.randint(0, 2),
                "min": 0,
                "max": rng.randint(3, 9),
                "discretization": rng.choice([1, 1, 0.5]),
            }
            for name in names
        }
        actions = []
        for a in range(rng.randint(1, 4)):
            target = rng.choice(names)
            op, value = rng.choice([("add", 1), ("add", 2), ("decrement", 1), ("set", 0)])
            action = {
                "name": f"a{a}",
                "cost": {"energy": rng.choice([0.5, 1, 2, 3])},
                "effects": {target: {"op": op, "value": value}},
            }
            if rng.random() < 0.3:
                action["preconditions"] = [f"{target} < {rng.randint(2, 6)}"]
            actions.append(action)
        goal_var = rng.choice(names)
        yield (
            json.dumps(
                scenario_document(
                    metadata={"name": f"generated {index}"},
                    time={"type": "discrete", "horizon": rng.randint(1, 12)},
                    resources={"energy": {"initial": rng.randint(5, 40), "min": 0}},
                    variables=variables,
                    actions=actions,
                    goal={
                        "type": "threshold",
                        "conditions": [{"variable": goal_var, "operator": "gte", "value": 2}],
                    },
                )
            ),
            rng.choice([None, 0.0, 3.0, 12.5, 40.0]),
        )


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
@pytest.mark.parametrize("budget", [None, 40.0])
def test_examples_are_byte_identical_to_local_execution(clean_client_env, service, path, budget):
    text = path.read_text(encoding="utf-8")
    session = kestrova.KestrovaSession(text, base_url=service.base_url())
    assert session.evaluate(budget) == kestrova.simulate_local(text, budget)


def test_generated_scenarios_are_byte_identical(clean_client_env, service):
    session = None
    for text, budget in generated_scenarios(60):
        if session is None:
            session = kestrova.KestrovaSession(text, base_url=service.base_url())
        else:
            session.update_schema(text)
        assert session.evaluate(budget) == kestrova.simulate_local(text, budget), text


def test_module_function_and_answer_headers(clean_client_env, service):
    assert kestrova.simulate(scenario(), 5, base_url=service.base_url()) == kestrova.simulate_local(
        scenario(), 5
    )
    status, headers, _ = service.post(
        json.dumps({"budget": 5, "capability": "lite", "schema": json.loads(scenario())})
    )
    assert status == 200
    assert headers["content-type"] == "application/json; charset=utf-8"
    assert headers["x-kestrova-version"] == "0.3.2"


def test_scenarios_beyond_the_local_caps_are_served(clean_client_env, service):
    six = {
        f"v{i}": {"type": "int", "initial": 0, "min": 0, "max": 2, "discretization": 1}
        for i in range(6)
    }
    for text in (
        scenario(variables=six),
        scenario(time={"type": "discrete", "horizon": 20}),
    ):
        with pytest.raises(ValueError):
            kestrova.simulate_local(text)
        result = json.loads(kestrova.simulate(text, 10, base_url=service.base_url()))
        assert result["verdict"] != "invalid_schema"


@pytest.mark.parametrize(
    "version, status",
    [
        (None, 200),
        ("0.3.2", 200),
        ("0.3.0", 200),
        ("0.3.17", 200),
        ("0.4.0", 400),
        ("1.0.0", 400),
        ("0.3", 400),
        ("", 400),
    ],
)
def test_client_version_header(service, version, status):
    body = json.dumps({"budget": None, "capability": "lite", "schema": json.loads(scenario())})
    headers = {} if version is None else {"X-Kestrova-Version": version}
    got, _, answer = service.request(
        "POST", "/v1/simulate", body, {"Content-Type": "application/json", **headers}
    )
    assert got == status
    if status == 400:
        problem = json.loads(answer)
        assert problem["type"] == "urn:kestrova:problem:unsupported-version"
        assert "0.3.x" in problem["detail"]


def test_request_ids_are_echoed_made_and_logged(service):
    body = json.dumps({"budget": None, "capability": "lite", "schema": json.loads(scenario())})
    _, given, _ = service.request(
        "POST",
        "/v1/simulate",
        body,
        {"Content-Type": "application/json", "X-Request-ID": "trace-42"},
    )
    assert given["x-request-id"] == "trace-42"
    _, made, _ = service.request("GET", "/healthz")
    _, forged, _ = service.request("GET", "/healthz", headers={"X-Request-ID": "bad id\twith tab"})
    assert len(made["x-request-id"]) == 32 and made["x-request-id"] != forged["x-request-id"]
    assert forged["x-request-id"] != "bad id\twith tab"

    def logged(request_id):
        return [r for r in service.access_records() if r["request_id"] == request_id]

    # The workers log as they answer; wait for the line to come through the pipe.
    for _ in range(100):
        if logged("trace-42"):
            break
        threading.Event().wait(0.05)
    (line,) = logged("trace-42")
    assert line["status"] == 200 and line["path"] == "/v1/simulate" and line["method"] == "POST"
    assert "duration_ms" in line and "schema" not in json.dumps(line)


def test_a_trusted_proxys_client_is_logged(service):
    """A client named by a proxy on loopback (trusted by default) is the one logged, whether
    the body came with the head or after it."""
    body = request_body(scenario(), 5.0)
    head = (
        b"POST /v1/simulate HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        b"X-Forwarded-For: 203.0.113.7\r\nContent-Length: " + str(len(body)).encode()
    )
    with socket.create_connection(("127.0.0.1", service.port), timeout=20) as sock:
        sock.sendall(head + b"\r\nX-Request-ID: forwarded-whole\r\n\r\n" + body)
        assert read_answer(sock).startswith(b"HTTP/1.1 200 ")
        sock.sendall(head + b"\r\nX-Request-ID: forwarded-later\r\n\r\n")
        threading.Event().wait(0.3)
        sock.sendall(body)
        assert read_answer(sock).startswith(b"HTTP/1.1 200 ")
    for request_id in ("forwarded-whole", "forwarded-later"):
        for _ in range(100):
            lines = [r for r in service.access_records() if r["request_id"] == request_id]
            if lines:
                break
            threading.Event().wait(0.05)
        assert [line["client"] for line in lines] == ["203.0.113.7"]


def test_operational_endpoints(service):
    status, _, body = service.request("GET", "/healthz")
    assert status == 200
    status, _, body = service.request("GET", "/readyz")
    assert (status, json.loads(body)["status"]) == (200, "ready")
    _, _, body = service.request("GET", "/v1/info")
    info = json.loads(body)
    assert info["version"] == "0.3.2" and info["capabilities"] == ["lite"]
    assert info["limits"]["max_variables"] == 8 and info["limits"]["max_horizon"] == 24
    _, _, body = service.request("GET", "/openapi.json")
    document = json.loads(body)
    assert document["openapi"].startswith("3.1") and "/v1/simulate" in document["paths"]


def test_metrics_sum_every_worker(service):
    body = json.dumps({"budget": None, "capability": "lite", "schema": json.loads(scenario())})
    _, _, text = service.request("GET", "/metrics")

    def simulate_200_count(text):
        for line in text.decode().splitlines():
            if line.startswith('kestrova_http_requests_total{route="/v1/simulate",status="200"}'):
                return float(line.split()[-1])
        return 0.0

    before = simulate_200_count(text)
    # Fresh connections are spread over both workers by the kernel.
    for _ in range(20):
        assert service.post(body)[0] == 200
    _, headers, text = service.request("GET", "/metrics")
    assert headers["content-type"].startswith("text/plain")
    assert simulate_200_count(text) == before + 20
    for name in (
        "kestrova_http_request_duration_seconds_bucket",
        "kestrova_queue_depth",
        "kestrova_analyses_in_flight",
        "kestrova_analysis_cpu_seconds_total",
    ):
        assert name in text.decode()
    cpu = [line for line in text.decode().splitlines() if line.startswith("kestrova_analysis_cpu")]
    assert float(cpu[0].split()[1]) > 0


def test_concurrent_clients(clean_client_env, service):
    texts = [text for text, _ in generated_scenarios(8, seed=99)]
    clients = [start_client(text, service.base_url(), calls=5, budget=20.0) for text in texts]
    for text, client in zip(texts, clients, strict=True):
        outcome = finish_client(client, timeout=60)
        expected = kestrova.simulate_local(text, 20.0)
        assert [outcome["ok"], *(o["ok"] for o in outcome["then"])] == [expected] * 5


@pytest.mark.skipif(not certificates.available(), reason="needs openssl")
def test_https_with_a_test_ca(tmp_path):
    pki = certificates.Pki(str(tmp_path))
    tls = pki.server_tls("good")
    with Service("--tls-cert", tls["cert"], "--tls-key", tls["key"]) as secure:
        text = scenario()
        trusted = run_client(
            text, secure.base_url("localhost"), env={"SSL_CERT_FILE": pki.ca}, budget=5.0
        )
        assert trusted["ok"] == kestrova.simulate_local(text, 5.0)
        untrusted = run_client(text, secure.base_url("localhost"), budget=5.0)
        assert untrusted["exc"] == "RuntimeError" and untrusted["msg"].startswith(
            "API Request Failed: "
        )


@pytest.mark.skipif(not tinyproxy_available(), reason="needs tinyproxy")
def test_through_a_forward_proxy(service):
    text = scenario()
    with ForwardProxy() as proxy:
        outcome = run_client(text, service.base_url(), env={"HTTP_PROXY": proxy.url}, budget=5.0)
        assert outcome["ok"] == kestrova.simulate_local(text, 5.0)
        assert f"127.0.0.1:{service.port}" in proxy.log()


def test_answers_on_one_connection_arrive_whole_and_in_order(service):
    """Kept alive, pipelined, and with Expect: 100-continue: the interim answer goes out before
    the body is sent, and every answer arrives whole (head and body) in request order."""
    body = request_body(scenario(), 5.0)
    expected = kestrova.simulate_local(scenario(), 5.0).encode()
    head = (
        b"POST /v1/simulate HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        b"Content-Length: " + str(len(body)).encode() + b"\r\n"
    )
    with socket.create_connection(("127.0.0.1", service.port), timeout=20) as sock:
        sock.sendall(head + b"Expect: 100-continue\r\n\r\n")
        assert sock.recv(64).startswith(b"HTTP/1.1 100 ")
        sock.sendall(body)
        assert read_answer(sock).partition(b"\r\n\r\n")[2] == expected
        sock.sendall((head + b"\r\n" + body) * 3)  # pipelined
        for answer_head, answer_body in read_answers(sock, 3):
            assert answer_head.startswith(b"HTTP/1.1 200 ") and answer_body == expected


def read_answers(sock, count):
    """`count` answers with Content-Length bodies, read back to back from one connection."""
    received = b""

    def more():
        chunk = sock.recv(65536)
        assert chunk, f"the connection closed after {received[:200]!r}"
        return chunk

    for _ in range(count):
        while b"\r\n\r\n" not in received:
            received += more()
        head, _, received = received.partition(b"\r\n\r\n")
        length = int(
            next(
                line.split(b":")[1]
                for line in head.lower().split(b"\r\n")
                if line.startswith(b"content-length:")
            )
        )
        while len(received) < length:
            received += more()
        yield head, received[:length]
        received = received[length:]
