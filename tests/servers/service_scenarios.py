"""Scenarios for the service's tests and benchmark, with the request bodies that carry them."""

import json


def _step(variable, step, cost, precondition=""):
    action = {
        "name": "step",
        "cost": {"time": cost},
        "effects": {variable: {"op": "add", "value": step}},
    }
    if precondition:
        action["preconditions"] = [precondition]
    return action


def _document(horizon, resources, variables, actions):
    return {
        "version": "1",
        "metadata": {"name": "bench"},
        "time": {"type": "discrete", "horizon": horizon},
        "resources": resources,
        "variables": variables,
        "actions": actions,
        "transitions": [],
        "constraints": [],
        "goal": {
            "type": "threshold",
            "conditions": [{"variable": "a", "operator": "gte", "value": 5}],
        },
    }


def _int_variables(names, top):
    return {
        n: {"type": "int", "initial": 0, "min": 0, "max": top, "discretization": 1} for n in names
    }


def worst_local_case():
    """Five variables on 0..9 and eight stepping actions: compilation stops at the expansion
    limit; the slowest scenario within the local caps."""
    actions = [
        _step("a", 1, 1, "a < 9"),
        _step("a", -1, 1, "a > 0"),
        _step("b", 1, 2, "b < 9"),
        _step("b", -1, 1, "b > 0 && a > 0"),
        _step("c", 1, 3),
        _step("d", 1, 1, "d <= 8"),
        _step("e", 1, 2, "true"),
        _step("c", -2, 1, "c >= 2"),
    ]
    return json.dumps(
        _document(
            12,
            {"time": {"initial": 40, "min": 0}},
            _int_variables("abcde", 9),
            actions,
        )
    )


def small_case(top=20):
    """Three variables and four actions over a 12-step horizon: about a millisecond."""
    actions = [
        _step("a", 1, 1, f"a < {top}"),
        _step("b", 1, 2),
        _step("a", -1, 1, "a > 0"),
        _step("c", 1, 1, f"c < {top}"),
    ]
    return json.dumps(
        _document(
            12,
            {"time": {"initial": 40, "min": 0}},
            _int_variables("abc", top),
            actions,
        )
    )


def request_body(text, budget=None):
    return json.dumps({"budget": budget, "capability": "lite", "schema": json.loads(text)}).encode()
