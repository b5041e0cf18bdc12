"""analyse_request: strict reading of hosted request bodies, byte identity with the public
local entry, the limits, and stopping by deadline or cancel token."""

import json
import threading
from pathlib import Path

import _kestrova_engine as engine
import kestrova
import pytest
from conftest import scenario_document
from engine_requests import busy_document, request_body
from scenario_generator import generate_budget, generate_document, hybrid_document

EXAMPLES = sorted((Path(__file__).parent.parent / "examples").glob("*.json"))


def local_result(document, budget):
    return kestrova.simulate_local(json.dumps(document), budget).encode()


def test_constants_name_the_limits_and_the_capability():
    assert (engine.ENGINE_MAX_VARIABLES, engine.ENGINE_MAX_HORIZON) == (8, 24)
    assert (engine.LOCAL_MAX_VARIABLES, engine.LOCAL_MAX_HORIZON) == (5, 12)
    assert engine.CAPABILITIES == ("lite",)
    assert engine.VERSION == "0.3.2"


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.name)
@pytest.mark.parametrize("budget", [None, 0.0, 7.5, 40.0, -1.0])
def test_examples_give_the_local_entrys_bytes(path, budget):
    document = json.loads(path.read_text())
    assert engine.analyse_request(request_body(document, budget)) == local_result(
        document, budget
    )


def test_generated_scenarios_give_the_local_entrys_bytes():
    modes = set()
    cases = [(generate_document(seed), generate_budget(seed)) for seed in range(300)]
    for seed, (document, budget) in enumerate(cases + [(hybrid_document(), 12.0)]):
        result = engine.analyse_request(request_body(document, budget))
        assert result == local_result(document, budget), f"seed {seed}"
        modes.add(json.loads(result)["calculation_mode"])
    assert modes == {"Discrete", "Hybrid", "Continuous"}


def test_member_order_and_whitespace_do_not_matter():
    document = scenario_document()
    body = (
        '\n {"schema": '
        + json.dumps(document, indent=2)
        + ',\t"capability":"lite"}\r\n'
    ).encode()
    assert engine.analyse_request(body) == local_result(document, None)


_SCHEMA = b'{"schema": ' + json.dumps(scenario_document()).encode()


@pytest.mark.parametrize(
    "body, kind, message, line, column",
    [
        (b"", "malformed", "EOF while parsing a value", 1, 0),
        (
            b"[]",
            "malformed",
            "invalid type: sequence, expected struct SimulationRequest",
            1,
            0,
        ),
        (b'{"capability": "lite"}', "malformed", "missing field `schema`", 1, 22),
        (b'{"schema": {}}', "malformed", "missing field `version`", 1, 13),
        (b'{"budget": 1, "budget": 2}', "malformed", "duplicate field `budget`", 1, 22),
        (
            b'{"budget": 1,\n "priority": 2}',
            "malformed",
            "unknown field `priority`, expected one of `budget`, `capability`, `schema`",
            2,
            11,
        ),
        (
            b'{"budget": "5"}',
            "malformed",
            'invalid type: string "5", expected a number',
            1,
            14,
        ),
        (
            b'{"capability": 1}',
            "malformed",
            "invalid type: integer `1`, expected a string",
            1,
            16,
        ),
        (
            _SCHEMA + b', "capability": "lite"} x',
            "malformed",
            "trailing characters",
            1,
            len(_SCHEMA) + 25,
        ),
        (
            _SCHEMA + b',\n"capability":\n  "pro"}',
            "capability",
            "unknown capability `pro`, expected `lite`",
            3,
            3,
        ),
    ],
)
def test_rejections_carry_the_readers_text_and_place(body, kind, message, line, column):
    with pytest.raises(engine.Rejected) as caught:
        engine.analyse_request(body)
    error = caught.value
    assert (error.kind, error.message, error.line, error.column) == (
        kind,
        message,
        line,
        column,
    )
    assert str(error) == f"{message} at line {line} column {column}"


def test_scenario_reader_errors_keep_their_exact_text():
    document = scenario_document(time={"type": "continuous", "horizon": 3})
    with pytest.raises(engine.Rejected) as caught:
        engine.analyse_request(request_body(document))
    assert caught.value.kind == "malformed"
    assert caught.value.message == "unknown variant `continuous`, expected `discrete`"


def _variables(count):
    return {
        f"v{i}": {"type": "int", "initial": 0, "min": 0, "max": 2, "discretization": 1}
        for i in range(count)
    }


@pytest.mark.parametrize(
    "overrides, limits, message",
    [
        ({"variables": _variables(9)}, {}, ""),
        (
            {"time": {"type": "discrete", "horizon": 25}},
            {},
            "Simulation horizon (max 24) exceeded. Please upgrade to the Hosted API for long-range planning.",
        ),
        ({"variables": _variables(3)}, {"max_variables": 2}, ""),
        (
            {"time": {"type": "discrete", "horizon": 11}},
            {"max_horizon": 10},
            "Simulation horizon (max 10) exceeded. Please upgrade to the Hosted API for long-range planning.",
        ),
    ],
)
def test_above_the_limits_is_rejected_as_over_limits(overrides, limits, message):
    with pytest.raises(engine.Rejected) as caught:
        engine.analyse_request(request_body(scenario_document(**overrides)), **limits)
    assert (caught.value.kind, caught.value.message, caught.value.line) == (
        "over_limits",
        message,
        0,
    )


def test_between_local_caps_and_engine_limits_the_analysis_runs():
    document = scenario_document(
        variables=_variables(8), time={"type": "discrete", "horizon": 24}
    )
    result = json.loads(engine.analyse_request(request_body(document, 3.0)))
    assert result["verdict"].startswith("possible")
    assert len(result["timeline"]) == 25


def test_larger_limits_reach_further():
    document = scenario_document(time={"type": "discrete", "horizon": 40})
    result = json.loads(
        engine.analyse_request(request_body(document, 10.0), max_horizon=40)
    )
    assert len(result["timeline"]) == 41


def test_an_unsound_scenario_comes_back_as_the_invalid_schema_document():
    variables = {
        "x": {"type": "int", "initial": 0, "min": 5, "max": 5, "discretization": 1}
    }
    document = scenario_document(variables=variables)
    result = engine.analyse_request(request_body(document))
    assert (
        json.loads(result)["recommendation"]
        == "Schema error: Variable 'x': min (5) must be < max (5)"
    )
    assert result == local_result(document, None)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: engine.analyse_request("text"), TypeError),
        (lambda: engine.analyse_request(b"{}", max_variables=-1), ValueError),
        (lambda: engine.analyse_request(b"{}", timeout=float("nan")), ValueError),
        (lambda: engine.analyse_request(b"{}", cancel=object()), TypeError),
        (lambda: engine.analyse_request(b"{}", 8), TypeError),
    ],
)
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_bytes_like_bodies_are_accepted():
    body = request_body(scenario_document(), 4.0)
    assert engine.analyse_request(bytearray(body)) == engine.analyse_request(
        memoryview(body)
    )


# --- stopping -------------------------------------------------------------------------------


def test_a_passed_deadline_stops_before_any_work():
    with pytest.raises(engine.DeadlineExceeded):
        engine.analyse_request(request_body(scenario_document()), timeout=0)


def test_a_deadline_stops_a_long_analysis():
    with pytest.raises(engine.DeadlineExceeded):
        engine.analyse_request(request_body(busy_document(3000), 30.0), timeout=0.05)


def test_a_generous_deadline_changes_nothing():
    body = request_body(busy_document(), 30.0)
    assert engine.analyse_request(body, timeout=600) == engine.analyse_request(body)


def test_a_cancelled_token_stops_the_analysis():
    token = engine.CancelToken()
    assert not token.cancelled
    token.cancel()
    assert token.cancelled
    with pytest.raises(engine.Cancelled):
        engine.analyse_request(request_body(scenario_document()), cancel=token)


def test_cancel_from_another_thread_stops_a_running_analysis():
    token = engine.CancelToken()
    outcome = []

    def analyse():
        try:
            engine.analyse_request(
                request_body(busy_document(3000), 30.0), cancel=token
            )
            outcome.append("finished")
        except engine.Cancelled:
            outcome.append("cancelled")

    worker = threading.Thread(target=analyse)
    worker.start()
    # The lock is released during the analysis, so this thread runs and cancels it.
    threading.Event().wait(0.05)
    token.cancel()
    worker.join()
    assert outcome == ["cancelled"]


def test_stop_outcomes_are_distinct_exceptions():
    assert not issubclass(engine.DeadlineExceeded, engine.Cancelled)
    assert not issubclass(engine.Cancelled, engine.DeadlineExceeded)
    for error in (engine.Rejected, engine.DeadlineExceeded, engine.Cancelled):
        assert issubclass(error, Exception)
