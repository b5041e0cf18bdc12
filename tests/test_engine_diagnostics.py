"""diagnose: likely mistakes in a scenario text, each at the place it is written."""

import json

import _kestrova_engine as engine
import pytest
from conftest import scenario_document


def place_of(text, marker):
    """Line, column (characters, 1-based) and byte offset of the first `marker` in text."""
    index = text.index(marker)
    before = text[:index]
    line_start = before.rfind("\n") + 1
    return before.count("\n") + 1, index - line_start + 1, len(before.encode())


def findings(text, **options):
    """The diagnostics without the closing mode note, as (code, line, column, offset)."""
    found = engine.diagnose(text, **options)
    assert found[-1]["code"] == "mode" or found[0]["code"] == "reader"
    return [
        (d["code"], d["line"], d["column"], d["offset"])
        for d in found
        if d["code"] != "mode"
    ]


def pretty(document):
    """The document as indented text with non-ASCII kept, so places differ in bytes and
    characters."""
    return json.dumps(document, indent=1, ensure_ascii=False)


def action(**members):
    base = {
        "name": "step",
        "cost": {"energy": 1},
        "effects": {"x": {"op": "add", "value": 1}},
    }
    base.update(members)
    return base


# Each case: document overrides, then (code, marker) pairs; a metadata name with non-ASCII
# text comes first in every document, so each place lies after multi-byte characters.
CASES = [
    (
        "one token",
        {"actions": [action(preconditions=["x>=3"])]},
        [("never-holds", '"x>=3"')],
    ),
    (
        "single =",
        {"actions": [action(preconditions=["x = 3"])]},
        [("never-holds", '"x = 3"')],
    ),
    (
        "!=",
        {"actions": [action(preconditions=["x != 3"])]},
        [("never-holds", '"x != 3"')],
    ),
    (
        "number that counts as 0",
        {"actions": [action(preconditions=["x > five"])]},
        [("not-a-number", '"x > five"')],
    ),
    (
        "empty piece around &&",
        {"actions": [action(preconditions=["x > 1 &&"])]},
        [("never-holds", '"x > 1 &&"')],
    ),
    (
        "&& in a transition condition",
        {
            "transitions": [
                {
                    "name": "t",
                    "type": "recurring",
                    "priority": 0,
                    "condition": "x > 1 && x < 4",
                    "effects": {},
                }
            ]
        },
        [("never-holds", '"x > 1 && x < 4"')],
    ),
    (
        "unknown name in a condition",
        {"actions": [action(preconditions=["staff >= 3"])]},
        [("unknown-name", '"staff >= 3"')],
    ),
    (
        "effect key",
        {"actions": [action(effects={"y": {"op": "add", "value": 1}})]},
        [("unknown-name", '"y"')],
    ),
    (
        "effect text value",
        {"actions": [action(effects={"x": {"op": "set", "value": "speed"}})]},
        [("unknown-name", '"speed"')],
    ),
    (
        "constraint variable",
        {"constraints": [{"type": "threshold", "mode": "hard", "variable": "depth"}]},
        [("unknown-name", '"depth"')],
    ),
    (
        "goal condition variable",
        {
            "goal": {
                "type": "threshold",
                "conditions": [{"variable": "wealth", "operator": "gt", "value": 1}],
            }
        },
        [("unknown-name", '"wealth"')],
    ),
    (
        "cost entry",
        {"actions": [action(cost={"gold": 1})]},
        [("unknown-name", '"gold"')],
    ),
    (
        "unknown member",
        {"actions": [action(precondition=["x > 1"])]},
        [("unknown-member", '"precondition"')],
    ),
    (
        "initial outside the bounds",
        {
            "variables": {
                "x": {
                    "type": "int",
                    "initial": 9,
                    "min": 0,
                    "max": 5,
                    "discretization": 1,
                }
            }
        },
        [("initial-out-of-range", "9,")],
    ),
    (
        "initial off the grid",
        {
            "variables": {
                "x": {
                    "type": "int",
                    "initial": 1.5,
                    "min": 0,
                    "max": 5,
                    "discretization": 1,
                }
            }
        },
        [("initial-off-grid", "1.5")],
    ),
    (
        "variable bounds",
        {
            "variables": {
                "x": {
                    "type": "int",
                    "initial": 5,
                    "min": 5,
                    "max": 5,
                    "discretization": 1,
                }
            }
        },
        [("invalid-schema", '"x"')],
    ),
    (
        "resource initial",
        {"resources": {"energy": {"initial": 2, "min": 3}}},
        [("invalid-schema", '"energy"')],
    ),
    (
        "horizon above the local cap",
        {"time": {"type": "discrete", "horizon": 13}},
        [("local-cap", "13")],
    ),
    (
        "horizon above both",
        {"time": {"type": "discrete", "horizon": 30}},
        [("local-cap", "30"), ("engine-limit", "30")],
    ),
]


@pytest.mark.parametrize(
    "overrides, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES]
)
def test_each_likely_mistake_is_placed(overrides, expected):
    document = scenario_document(metadata={"name": "Prüfung — 試験 🚀"}, **overrides)
    text = pretty(document)
    assert findings(text) == [
        (code, *place_of(text, marker)) for code, marker in expected
    ]


def test_a_clean_scenario_has_only_the_mode_note():
    assert engine.diagnose(pretty(scenario_document())) == [
        {
            "severity": "note",
            "code": "mode",
            "message": "calculation mode Discrete (complexity score 18.0)",
            "line": 1,
            "column": 1,
            "offset": 0,
        }
    ]


def test_messages_say_what_is_wrong():
    document = scenario_document(
        actions=[action(precondition=["x > 1"], preconditions=["staff>=3"])]
    )
    messages = {d["code"]: d["message"] for d in engine.diagnose(pretty(document))}
    assert messages["unknown-member"] == (
        "unknown member `precondition` in ActionDefinition is ignored; did you mean `preconditions`?"
    )
    assert messages["never-holds"] == (
        "condition `staff>=3` never holds: it is one word; put spaces around the operator: `staff >= 3`"
    )


def test_rejections_carry_the_analysis_texts():
    variables = {
        "x": {"type": "int", "initial": 0, "min": 0.5, "max": 0.25, "discretization": 1}
    }
    document = scenario_document(
        variables=variables, time={"type": "discrete", "horizon": 25}
    )
    by_code = {}
    for d in engine.diagnose(pretty(document)):
        by_code.setdefault(d["code"], []).append(d["message"])
    assert by_code["invalid-schema"] == ["Variable 'x': min (0.5) must be < max (0.25)"]
    assert by_code["engine-limit"] == [
        "Simulation horizon (max 24) exceeded. Please upgrade to the Hosted API for long-range planning."
    ]
    assert by_code["local-cap"] == [
        "Local Mode Violation: Max 12 horizon. Use evaluate() for cloud execution."
    ]


def test_local_caps_only_when_asked():
    text = pretty(scenario_document(time={"type": "discrete", "horizon": 13}))
    assert [d["code"] for d in engine.diagnose(text, local=False)] == ["mode"]


def test_every_failing_variable_is_reported_in_document_order():
    variables = {
        "a": {"type": "int", "initial": 0, "min": 1, "max": 1, "discretization": 1},
        "b": {"type": "int", "initial": 0, "min": 0, "max": 2, "discretization": 0},
    }
    found = engine.diagnose(pretty(scenario_document(variables=variables)))
    assert [d["message"] for d in found if d["code"] == "invalid-schema"] == [
        "Variable 'a': min (1) must be < max (1)",
        "Variable 'b': discretization must be > 0, got 0",
    ]


def test_the_mode_note_names_the_score():
    variables = {
        f"v{i}": {"type": "int", "initial": 0, "min": 0, "max": 20, "discretization": 1}
        for i in range(3)
    }
    found = engine.diagnose(pretty(scenario_document(variables=variables)))
    assert (
        found[-1]["message"] == "calculation mode Continuous (complexity score 38400.0)"
    )


@pytest.mark.parametrize(
    "text, message, line, column, offset",
    [
        ("", "EOF while parsing a value", 1, 1, 0),
        ("{}", "missing field `version`", 1, 2, 1),
        ('{"ä": 1,\n "ö" 2}', "expected `:`", 2, 6, 16),
        (
            '{"version": "€", "metadata": 5}',
            "invalid type: integer `5`, expected struct Metadata",
            1,
            30,
            31,
        ),
    ],
)
def test_a_text_that_does_not_read_gives_the_readers_error_alone(
    text, message, line, column, offset
):
    assert engine.diagnose(text) == [
        {
            "severity": "error",
            "code": "reader",
            "message": message,
            "line": line,
            "column": column,
            "offset": offset,
        }
    ]


def test_an_enumeration_spelt_in_another_case_gets_a_hint():
    text = pretty(scenario_document(time={"type": "Discrete", "horizon": 3}))
    reader, hint = engine.diagnose(text)
    assert reader["message"] == "unknown variant `Discrete`, expected `discrete`"
    assert hint["code"] == "enum-case"
    assert (
        hint["message"]
        == "spellings are case-sensitive: write `discrete` for `Discrete`"
    )
    assert (hint["line"], hint["column"]) == (reader["line"], reader["column"])


def test_bytes_and_str_give_the_same_diagnostics():
    text = pretty(
        scenario_document(
            metadata={"name": "Grüße"}, actions=[action(cost={"gold": 1})]
        )
    )
    assert engine.diagnose(text) == engine.diagnose(text.encode())


def test_records_in_array_form_are_checked_too():
    document = scenario_document()
    document["actions"] = [
        ["step", {"gold": 1}, {"x": {"op": "add", "value": 1}}, None]
    ]
    text = pretty(document)
    assert findings(text) == [("unknown-name", *place_of(text, '"gold"'))]


def test_deeply_nested_unknown_members_are_skipped_safely():
    text = pretty(scenario_document()).replace(
        '"version"', '"comment": ' + "[" * 5000 + "]" * 5000 + ', "version"', 1
    )
    assert findings(text) == [("unknown-member", *place_of(text, '"comment"'))]
