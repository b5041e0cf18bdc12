"""Every error answer of the service: status, problem type, and what the client sees."""

import json
import random
import re
import socket
import threading
import time

import kestrova
import pytest
from conftest import scenario
from servers.kestrova_service import (
    Service,
    read_answer,
    server_extra_available,
    write_keys_file,
)
from servers.service_scenarios import request_body, worst_local_case
from test_service_api import read_answers

pytestmark = pytest.mark.skipif(not server_extra_available(), reason="needs kestrova[server]")

PROBLEM = "urn:kestrova:problem:"
GOOD = request_body(scenario(), 5.0)


@pytest.fixture(scope="module")
def service():
    with Service("--max-body", "4096", "--max-variables", "3", "--max-horizon", "10") as running:
        yield running


def six_variables():
    return {
        f"v{i}": {"type": "int", "initial": 0, "min": 0, "max": 2, "discretization": 1}
        for i in range(6)
    }


# name: (body, content type, status, problem kind)
CASES = {
    "not json": (b"{not json", "application/json", 400, "malformed-request"),
    "empty body": (b"", "application/json", 400, "malformed-request"),
    "array": (b"[]", "application/json", 400, "malformed-request"),
    "missing schema": (
        b'{"budget":1.0,"capability":"lite"}',
        "application/json",
        400,
        "malformed-request",
    ),
    "extra member": (
        b'{"budget":null,"capability":"lite","schema":{},"x":1}',
        "application/json",
        400,
        "malformed-request",
    ),
    "scenario does not read": (
        b'{"budget":null,"capability":"lite","schema":{"version":1}}',
        "application/json",
        400,
        "malformed-request",
    ),
    "unknown capability": (
        request_body(scenario()).replace(b'"lite"', b'"full"'),
        "application/json",
        400,
        "unknown-capability",
    ),
    "text/plain": (GOOD, "text/plain", 415, "unsupported-media-type"),
    "no content type": (GOOD, None, 415, "unsupported-media-type"),
    "latin-1 json": (GOOD, "application/json; charset=iso-8859-1", 415, "unsupported-media-type"),
    "too many variables": (
        request_body(scenario(variables=six_variables())),
        "application/json",
        422,
        "over-limits",
    ),
    "horizon too long": (
        request_body(scenario(time={"type": "discrete", "horizon": 11})),
        "application/json",
        422,
        "over-limits",
    ),
    "body over the limit": (b" " * 5000 + GOOD, "application/json", 413, "body-too-large"),
}


@pytest.mark.parametrize("name", CASES)
def test_problem_answers(service, name):
    body, content_type, status, kind = CASES[name]
    got, headers, answer = service.post(body, content_type=content_type)
    assert got == status
    assert headers["content-type"] == "application/problem+json"
    problem = json.loads(answer)
    assert problem["type"] == PROBLEM + kind and problem["status"] == status
    assert problem["title"] and problem["detail"]


def test_a_body_that_does_not_read_names_the_place(service):
    got, _, answer = service.post(b'{"budget":null,\n "capability": "lite",\n "schema": {]}')
    problem = json.loads(answer)
    assert got == 400 and problem["line"] == 3 and problem["column"] > 1
    assert problem["detail"].endswith(f" at line 3 column {problem['column']}")


def test_over_limits_names_the_limits(service):
    for overrides in (
        {"variables": six_variables()},
        {"time": {"type": "discrete", "horizon": 11}},
    ):
        status, _, body = service.post(request_body(scenario(**overrides)))
        problem = json.loads(body)
        assert status == 422 and problem["detail"]
        assert (problem["max_variables"], problem["max_horizon"]) == (3, 10)


def test_the_client_sees_the_status(clean_client_env, service):
    with pytest.raises(RuntimeError, match=r"^API Error: Status 422 Unprocessable Entity$"):
        kestrova.simulate(scenario(variables=six_variables()), base_url=service.base_url())


def test_unknown_paths_and_methods(service):
    status, headers, body = service.request("GET", "/v1/simulate")
    assert status == 405 and "POST" in headers["allow"]
    assert json.loads(body)["type"] == PROBLEM + "method-not-allowed"
    status, _, body = service.request("POST", "/v2/simulate", GOOD)
    assert status == 404 and json.loads(body)["type"] == PROBLEM + "not-found"


def raw_exchange(port, data, wait=5.0):
    """Sends `data` (bytes, or a list of (delay, bytes)) and returns everything read until the
    server closes the connection, or None when it keeps it open past `wait` seconds."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait) as sock:
        for delay, chunk in data if isinstance(data, list) else [(0, data)]:
            time.sleep(delay)
            try:
                sock.sendall(chunk)
            except OSError:
                break
        received = b""
        try:
            while chunk := sock.recv(65536):
                received += chunk
        except TimeoutError:
            return None
        except ConnectionResetError:
            pass
        return received


def head(body_length, **extra):
    lines = [
        b"POST /v1/simulate HTTP/1.1",
        b"Host: 127.0.0.1",
        b"Content-Type: application/json",
        b"Content-Length: " + str(body_length).encode(),
        *(k.encode() + b": " + v.encode() for k, v in extra.items()),
    ]
    return b"\r\n".join(lines) + b"\r\n\r\n"


def comparable(answer):
    """An answer's status line, headers and body, less what differs from answer to answer."""
    head_text, _, body = answer.partition(b"\r\n\r\n")
    lines = head_text.split(b"\r\n")
    kept = [line for line in lines if not line.lower().startswith((b"date:", b"x-request-id:"))]
    return kept, body


@pytest.mark.parametrize(
    "body",
    [
        GOOD,
        b"{not json",
        request_body(scenario(variables=six_variables()), 5.0),
        GOOD.replace(b'"lite"', b'"max"'),
    ],
    ids=["result", "malformed", "over limits", "unknown capability"],
)
def test_a_body_sent_with_its_head_or_after_it_gets_the_same_answer(service, body):
    request_head = head(len(body), Connection="close")
    whole = raw_exchange(service.port, request_head + body)
    later = raw_exchange(service.port, [(0, request_head), (0.3, body)])
    assert whole and whole.startswith(b"HTTP/1.1 ")
    assert comparable(whole) == comparable(later)


def test_many_pipelined_refusals_in_one_send_are_all_answered_in_order(service):
    """Hundreds of requests refused at once, sent in one piece: each gets its answer, in order,
    and the connection then serves a result."""
    wrong_type = head(len(GOOD)).replace(b"application/json", b"text/plain") + GOOD
    with socket.create_connection(("127.0.0.1", service.port), timeout=20) as sock:
        sock.sendall(wrong_type * 300 + head(len(GOOD)) + GOOD)
        received = b""
        while received.count(b"HTTP/1.1 ") < 301 or not received.endswith(b"}"):
            chunk = sock.recv(65536)
            assert chunk, "the connection closed early"
            received += chunk
    statuses = re.findall(rb"HTTP/1\.1 ([0-9]{3}) ", received)
    assert statuses == [b"415"] * 300 + [b"200"]


OVER_LIMITS = request_body(scenario(variables=six_variables()), 5.0)


def test_requests_split_anywhere_on_one_connection_are_answered_in_order(service):
    """Results, refusals decided on the body, and other endpoints, pipelined on one connection
    and cut into pieces at random places: whichever way each request is read, every answer is
    right and in order. (A refusal on the head alone closes the connection unless the whole
    body has arrived, so none is sent here.)"""
    expected_result = kestrova.simulate_local(scenario(), 5.0).encode()
    kinds = {
        "result": (head(len(GOOD)) + GOOD, b"200"),
        "malformed": (head(9) + b"{not json", b"400"),
        "over limits": (head(len(OVER_LIMITS)) + OVER_LIMITS, b"422"),
        "health": (b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", b"200"),
    }
    rng = random.Random(7)
    order = [rng.choice(list(kinds)) for _ in range(40)]
    stream = b"".join(kinds[kind][0] for kind in order)
    cuts = sorted(rng.sample(range(1, len(stream)), 60))
    pieces = [stream[a:b] for a, b in zip([0, *cuts], [*cuts, len(stream)], strict=True)]
    with socket.create_connection(("127.0.0.1", service.port), timeout=30) as sock:
        for piece in pieces:
            sock.sendall(piece)
            time.sleep(rng.choice([0, 0, 0.002, 0.02]))
        answers = list(read_answers(sock, len(order)))
    for kind, (answer_head, answer_body) in zip(order, answers, strict=True):
        assert answer_head[9:12] == kinds[kind][1], kind
        if kind == "result":
            assert answer_body == expected_result


def test_a_read_of_many_requests_that_ends_inside_a_head_is_no_head_too_large(service):
    """A read that holds many whole requests and the start of the next head: only that head's
    own bytes count against the head limit."""
    request = head(len(GOOD)) + GOOD
    with socket.create_connection(("127.0.0.1", service.port), timeout=20) as sock:
        sock.sendall(request * 100 + request[:20])
        time.sleep(0.3)
        sock.sendall(request[20:])
        statuses = [answer_head[9:12] for answer_head, _ in read_answers(sock, 101)]
    assert statuses == [b"200"] * 101


def simulate_answers_counted(service):
    _, _, text = service.request("GET", "/metrics")
    found = re.search(
        rb'kestrova_http_requests_total\{route="/v1/simulate",status="200"\} ([0-9.e+]+)', text
    )
    return float(found.group(1)) if found else 0.0


def test_answers_wait_for_a_client_that_does_not_read(service):
    """A client that pipelines requests and reads nothing gets no more answers than the
    buffers on the way hold: the service does not pile them up. Once it reads, every answer
    arrives, right and in order."""
    count = 10000  # answers of 14 MB, well over the socket buffers on the way
    expected = kestrova.simulate_local(scenario(), 5.0).encode()
    before = simulate_answers_counted(service)
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # before connecting: the window
    sock.settimeout(60)
    sock.connect(("127.0.0.1", service.port))
    with sock:
        sender = threading.Thread(target=sock.sendall, args=((head(len(GOOD)) + GOOD) * count,))
        sender.start()
        time.sleep(3)
        answered_unread = simulate_answers_counted(service) - before
        answers = list(read_answers(sock, count))
        sender.join()
    assert answered_unread < count / 2
    assert all(h.startswith(b"HTTP/1.1 200 ") and b == expected for h, b in answers)


def test_a_request_that_is_not_http_gets_a_problem_answer(service):
    answer = raw_exchange(service.port, b"GARBAGE\x00 / HTTP/1.1\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 400 ")
    assert PROBLEM.encode() + b"invalid-http" in answer


def test_chunked_body_over_the_limit_is_refused_while_it_arrives(service):
    start = b"POST /v1/simulate HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
    chunk = b"1000\r\n" + b" " * 4096 + b"\r\n"
    # The client would go on sending; the answer comes after the limit is passed.
    answer = raw_exchange(
        service.port, [(0, start + b"Transfer-Encoding: chunked\r\n\r\n" + chunk + chunk)]
    )
    assert answer.startswith(b"HTTP/1.1 413 ")


def test_oversized_head_is_refused(service):
    answer = raw_exchange(service.port, head(2, **{"X-Filler": "y" * 40000}) + b"{}")
    assert answer.startswith(b"HTTP/1.1 431 ")
    assert PROBLEM.encode() + b"head-too-large" in answer


@pytest.fixture(scope="module")
def impatient():
    """A service with short head and body timeouts, so the tests need not wait 10 s."""
    with Service("--head-timeout", "1", "--body-timeout", "1", "--keep-alive", "30") as running:
        yield running


def test_slow_head_is_closed(impatient):
    start = time.monotonic()
    # Half a head, then nothing: closed without an answer after the head timeout.
    assert raw_exchange(impatient.port, b"POST /v1/simulate HTTP/1.1\r\nHost: x\r\n") == b""
    assert 0.9 < time.monotonic() - start < 4
    # A head trickled a byte at a time for longer than the timeout is closed as well.
    trickle = [(0.15, bytes([b])) for b in head(len(GOOD))]
    assert not (raw_exchange(impatient.port, trickle) or b"").startswith(b"HTTP/1.1 200")


def test_idle_connection_after_an_answer_must_send_its_next_head_in_time(impatient):
    with socket.create_connection(("127.0.0.1", impatient.port), timeout=5) as sock:
        sock.sendall(head(len(GOOD)) + GOOD)
        assert read_answer(sock).startswith(b"HTTP/1.1 200 ")
        start = time.monotonic()
        time.sleep(0.3)
        sock.sendall(b"POST /v1/simulate HTTP/1.1\r\n")
        assert sock.recv(100) == b""
        assert 0.8 < time.monotonic() - start < 4


def test_slow_body_is_answered_408_and_closed(impatient):
    answer = raw_exchange(impatient.port, [(0, head(len(GOOD)) + GOOD[:10]), (3.0, GOOD[10:])])
    assert answer.startswith(b"HTTP/1.1 408 ")
    assert b"connection: close" in answer.lower()


def test_a_body_within_its_time_is_served(impatient):
    answer = raw_exchange(
        impatient.port, [(0, head(len(GOOD), Connection="close") + GOOD[:10]), (0.3, GOOD[10:])]
    )
    assert answer.startswith(b"HTTP/1.1 200 ")


def test_deadline_passed_gives_503_with_retry_after():
    with Service("--deadline", "0.0001") as hurried:
        status, headers, body = hurried.post(request_body(worst_local_case()))
    assert status == 503 and headers["retry-after"] == "1"
    assert json.loads(body)["type"] == PROBLEM + "deadline-exceeded"


def test_a_full_queue_gives_fast_503s():
    body = request_body(worst_local_case())
    with Service("--threads", "1", "--queue", "1") as narrow:
        burst = 40
        socks = [
            socket.create_connection(("127.0.0.1", narrow.port), timeout=20) for _ in range(burst)
        ]
        request = head(len(body), Connection="close") + body
        for sock in socks:
            sock.sendall(request)
        answers = []
        for sock in socks:
            received = b""
            while chunk := sock.recv(65536):
                received += chunk
            sock.close()
            answers.append(received)
        statuses = [a.split(b" ", 2)[1] for a in answers]
        assert set(statuses) == {b"200", b"503"}, statuses
        refused = [a for a in answers if a.startswith(b"HTTP/1.1 503 ")]
        assert all(b"retry-after: 1" in a.lower() and b"overloaded" in a for a in refused)
        _, _, metrics = narrow.request("GET", "/metrics")
        assert f"kestrova_admission_rejected_total {float(len(refused))}".encode() in metrics


def test_keys_none_right_wrong_and_rotated(clean_client_env, tmp_path):
    keys = tmp_path / "keys"
    write_keys_file(keys, "first-key", "second-key")
    text = scenario()
    expected = kestrova.simulate_local(text, 5.0)
    with Service("--keys-file", str(keys)) as guarded:
        url = guarded.base_url()

        def outcome(key):
            try:
                return kestrova.KestrovaSession(text, api_key=key, base_url=url).evaluate(5.0)
            except RuntimeError as exc:
                return str(exc)

        unauthorized = "API Error: Status 401 Unauthorized"
        assert outcome(None) == unauthorized
        assert outcome("") == unauthorized
        assert outcome("wrong-key") == unauthorized
        assert outcome("first-key") == expected
        assert outcome("second-key") == expected
        # Rotation: the new file takes effect without a restart.
        write_keys_file(keys, "second-key", "third-key")
        deadline = time.monotonic() + 5
        while outcome("first-key") == expected and time.monotonic() < deadline:
            time.sleep(0.1)
        assert outcome("first-key") == unauthorized
        assert outcome("third-key") == expected
        assert outcome("second-key") == expected
        status, _, body = guarded.post(GOOD, X_Kestrova_Key="nope")
        assert status == 401 and json.loads(body)["type"] == PROBLEM + "unauthorized"
        logged = "".join(guarded.lines)
        assert "third-key" not in logged and "nope" not in logged and "first-key" not in logged
        assert "NO KEYS FILE" not in logged


def test_without_keys_the_start_warns_loudly():
    with Service() as open_service:
        warnings = [r for r in open_service.records() if r.get("level") == "warning"]
    assert any("NO KEYS FILE" in w["message"] for w in warnings)


@pytest.mark.parametrize(
    "content, message",
    [("not a digest\n", "not a SHA-256 hex digest"), ("# only a comment\n", "no key digests")],
)
def test_unusable_keys_file_stops_the_start(tmp_path, content, message):
    import subprocess
    import sys

    keys = tmp_path / "keys"
    keys.write_text(content)
    done = subprocess.run(
        [sys.executable, "-m", "kestrova_cli", "serve", "--port", "0", "--keys-file", str(keys)],
        capture_output=True,
        text=True,
        timeout=30,
        check=False,
    )
    assert done.returncode == 2 and message in done.stderr


def test_a_refusal_keeps_the_connection_only_when_the_whole_body_has_arrived(service):
    wrong_type = head(len(GOOD)).replace(b"application/json", b"text/plain")
    with socket.create_connection(("127.0.0.1", service.port), timeout=10) as sock:
        sock.sendall(wrong_type + GOOD)
        answer = read_answer(sock)
        assert answer.startswith(b"HTTP/1.1 415 ") and b"connection: close" not in answer.lower()
        sock.sendall(head(len(GOOD)) + GOOD)
        assert read_answer(sock).startswith(b"HTTP/1.1 200 ")
    with socket.create_connection(("127.0.0.1", service.port), timeout=10) as sock:
        sock.sendall(wrong_type + GOOD[:10])
        answer = read_answer(sock)
        assert answer.startswith(b"HTTP/1.1 415 ") and b"connection: close" in answer.lower()
        assert sock.recv(100) == b""
