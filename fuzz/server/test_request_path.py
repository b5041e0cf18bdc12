"""Fuzzes the service's request bodies: no answer is a 5xx other than the 503 of a full queue, a
passed deadline or a shutdown, and every error answer is a problem document.

The bodies are mutated valid requests, arbitrary bytes and deep nesting (hypothesis). The
operations of the OpenAPI document are fuzzed by schemathesis with the check in
schemathesis_checks.py. Both run with `make fuzz-server` (FUZZ_EXAMPLES sets the size).
"""

import http.client
import json
import os
import pathlib
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

TESTS = pathlib.Path(__file__).resolve().parents[2] / "tests"
sys.path.insert(0, str(TESTS))

from servers.kestrova_service import Service  # noqa: E402
from servers.service_scenarios import request_body, small_case  # noqa: E402

EXAMPLES = int(os.environ.get("FUZZ_EXAMPLES", "300"))
FUZZ_SETTINGS = settings(
    max_examples=EXAMPLES,
    deadline=None,
    suppress_health_check=list(HealthCheck),
    derandomize=os.environ.get("FUZZ_DETERMINISTIC") == "1",
)


@pytest.fixture(scope="session")
def service():
    with Service("--max-body", "65536", "--workers", "2", lifetime=3600) as running:
        yield running


def check_answer(status, content_type, body):
    assert status < 500 or status == 503, (status, body[:500])
    if status >= 400:
        problem = json.loads(body)
        assert content_type.startswith("application/problem+json")
        assert problem["status"] == status
        assert problem["type"].startswith("urn:kestrova:problem:")


VALID = json.loads(request_body(small_case(), 10.0))


def json_values():
    scalars = st.none() | st.booleans() | st.floats() | st.integers() | st.text(max_size=20)
    return st.recursive(
        scalars,
        lambda inner: (
            st.lists(inner, max_size=4) | st.dictionaries(st.text(max_size=8), inner, max_size=4)
        ),
        max_leaves=20,
    )


@st.composite
def mutated_requests(draw):
    """A valid request with members replaced, removed or added, at any depth."""
    document = json.loads(json.dumps(VALID))
    for _ in range(draw(st.integers(1, 4))):
        node = document
        path = draw(
            st.lists(
                st.sampled_from(
                    [
                        "schema",
                        "variables",
                        "a",
                        "time",
                        "actions",
                        0,
                        "effects",
                        "goal",
                        "conditions",
                        "resources",
                        "time",
                    ]
                ),
                max_size=4,
            )
        )
        for key in path:
            if isinstance(node, dict) and key in node and isinstance(node[key], (dict, list)):
                node = node[key]
            elif (
                isinstance(node, list)
                and isinstance(key, int)
                and node
                and isinstance(node[0], (dict, list))
            ):
                node = node[0]
        if isinstance(node, dict):
            action = draw(st.sampled_from(["replace", "remove", "add"]))
            keys = sorted(node, key=str)
            if action == "add" or not keys:
                node[draw(st.text(max_size=10))] = draw(json_values())
            elif action == "remove":
                del node[draw(st.sampled_from(keys))]
            else:
                node[draw(st.sampled_from(keys))] = draw(json_values())
        elif isinstance(node, list) and node:
            node[0] = draw(json_values())
    text = json.dumps(document).encode()
    if draw(st.booleans()):
        cut = draw(st.integers(0, len(text)))
        text = text[:cut] + draw(st.binary(max_size=8)) + text[cut:]
    return text


def post(service, body, content_type="application/json"):
    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
    try:
        conn.request("POST", "/v1/simulate", body, {"Content-Type": content_type})
        answer = conn.getresponse()
        return answer.status, answer.getheader("content-type", ""), answer.read()
    finally:
        conn.close()


@given(body=mutated_requests())
@FUZZ_SETTINGS
def test_mutated_requests(service, body):
    check_answer(*post(service, body))


@given(body=st.binary(max_size=2048) | st.text(max_size=512).map(str.encode))
@FUZZ_SETTINGS
def test_arbitrary_bodies(service, body):
    check_answer(*post(service, body))


@given(depth=st.integers(100, 5000), opener=st.sampled_from([b"[", b'{"a":']))
@FUZZ_SETTINGS
def test_deep_nesting(service, depth, opener):
    body = b'{"budget":null,"capability":"lite","schema":' + opener * depth + b"1"
    check_answer(*post(service, body))
