"""CompiledScenario: exact budget questions from one search, checked against full analyses,
and many budgets analysed from one compilation."""

import json
import math

import _kestrova_engine as engine
import kestrova
import pytest
from conftest import scenario_document
from scenario_generator import generate_budget, generate_document


def compiled(document, **limits):
    return engine.CompiledScenario(json.dumps(document), **limits)


def timeline_widths(scenario, budget):
    (document,) = scenario.simulate([budget])
    return [step["future_width"] for step in json.loads(document)["timeline"]]


def runnable_seeds(count):
    """Generated scenarios that the pipeline accepts, without negative costs."""
    seeds = []
    for seed in range(count):
        scenario = compiled(generate_document(seed))
        if (
            not scenario.has_negative_costs
            and json.loads(scenario.simulate([None])[0])["timeline"]
        ):
            seeds.append(seed)
    return seeds


SEEDS = runnable_seeds(80)
BUDGETS = [None, 0.0, 0.5, 1.0, 2.5, 3.0, 7.0, 10.0, 40.0, 1e9]


def test_properties_describe_the_scenario():
    scenario = compiled(scenario_document())
    assert (scenario.horizon, scenario.mode, scenario.complexity_score) == (
        3,
        "Discrete",
        18.0,
    )
    assert not scenario.has_negative_costs
    assert scenario.effective_budget(None) == 10.0
    assert scenario.effective_budget(4) == 4.0
    assert scenario.step_budget(None, 1) == 10.0 * (1 - 1 / 3)
    assert scenario.step_budget(None, 3) == 0.0


def test_least_costs_come_from_one_search_ascending():
    assert compiled(scenario_document()).least_costs() == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]


@pytest.mark.parametrize("seed", SEEDS)
def test_width_equals_every_steps_future_width_in_exact_modes(seed):
    scenario = compiled(generate_document(seed))
    costs = scenario.least_costs()
    assert costs == sorted(costs) and costs[0] == 0.0
    for budget in BUDGETS + [generate_budget(seed)]:
        widths = [scenario.width(budget, t) for t in range(scenario.horizon + 1)]
        if scenario.mode != "Continuous":
            assert widths == timeline_widths(scenario, budget), budget
        else:
            # The documents hold estimates here; count the least costs directly.
            steps = [
                scenario.step_budget(budget, t) for t in range(scenario.horizon + 1)
            ]
            assert widths == [
                max(1, sum(c <= b for c in costs)) if b > 0 else 0 for b in steps
            ]


@pytest.mark.parametrize("seed", SEEDS)
def test_smallest_budget_is_exact_against_full_analyses(seed):
    scenario = compiled(generate_document(seed))
    total = len(scenario.least_costs())
    horizon = scenario.horizon
    for t in sorted({0, horizon // 2, max(horizon - 1, 0)}):
        for wanted in sorted({1, min(2, total), (total + 1) // 2, total}):
            budget = scenario.smallest_budget(wanted, t)
            if horizon > 0 and t == horizon:
                assert budget is None
                continue
            assert budget is not None
            below = math.nextafter(budget, -math.inf)
            assert scenario.width(budget, t) >= wanted
            assert scenario.width(below, t) < wanted
            if scenario.mode != "Continuous":
                assert timeline_widths(scenario, budget)[t] >= wanted
                assert timeline_widths(scenario, below)[t] < wanted


def test_smallest_budget_divides_the_nth_least_cost_by_the_time_left():
    scenario = compiled(scenario_document())  # least costs 0..5, horizon 3
    assert scenario.smallest_budget(4, 0) == 3.0
    budget = scenario.smallest_budget(3, 1)
    assert budget in (
        2.0 / (1 - 1 / 3),
        math.nextafter(2.0 / (1 - 1 / 3), math.inf),
        math.nextafter(2.0 / (1 - 1 / 3), -math.inf),
    )
    assert budget * (1 - 1 / 3) >= 2.0


@pytest.mark.parametrize(
    "wanted, t",
    [(7, 0), (1, 3), (100, 1)],
    ids=["more than reachable", "last step", "far more"],
)
def test_smallest_budget_is_none_when_no_budget_gives_the_width(wanted, t):
    assert compiled(scenario_document()).smallest_budget(wanted, t) is None


def test_horizon_zero_asks_for_the_cost_itself():
    scenario = compiled(scenario_document(time={"type": "discrete", "horizon": 0}))
    assert scenario.smallest_budget(3, 0) == 2.0
    assert scenario.smallest_budget(1, 0) == 5e-324


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.width(None, 4),
        lambda s: s.width(None, -1),
        lambda s: s.smallest_budget(0, 0),
        lambda s: s.step_budget(None, 9),
    ],
)
def test_out_of_range_questions_raise_value_error(call):
    with pytest.raises(ValueError):
        call(compiled(scenario_document()))


def negative_cost_document():
    return scenario_document(
        actions=[
            {
                "name": "earn",
                "cost": {"energy": -1},
                "effects": {"x": {"op": "add", "value": 1}},
            },
            {
                "name": "spend",
                "cost": {"energy": 2},
                "effects": {"x": {"op": "add", "value": -1}},
            },
        ]
    )


def test_negative_costs_switch_the_shortcuts_off():
    scenario = compiled(negative_cost_document())
    assert scenario.has_negative_costs
    for call in (
        lambda: scenario.least_costs(),
        lambda: scenario.width(5.0, 0),
        lambda: scenario.smallest_budget(2, 0),
    ):
        with pytest.raises(ValueError, match="negative"):
            call()


def test_negative_costs_still_simulate_each_budget_as_a_separate_analysis():
    document = negative_cost_document()
    budgets = [None, 0.5, 3.0, 10.0]
    expected = [
        kestrova.simulate_local(json.dumps(document), b).encode() for b in budgets
    ]
    assert compiled(document).simulate(budgets) == expected


@pytest.mark.parametrize("seed", range(0, 300, 7))
def test_simulate_many_budgets_equals_separate_analyses(seed):
    document = generate_document(seed)
    budgets = [None, 0.0, -1.0, 2.0, generate_budget(seed), 55.5]
    expected = [
        kestrova.simulate_local(json.dumps(document), b).encode() for b in budgets
    ]
    assert compiled(document).simulate(budgets) == expected


def test_a_rejected_scenario_simulates_to_the_invalid_schema_document_and_answers_nothing_else():
    variables = {
        "x": {"type": "int", "initial": 0, "min": 5, "max": 5, "discretization": 1}
    }
    scenario = compiled(scenario_document(variables=variables))
    (document,) = scenario.simulate([None])
    assert json.loads(document)["verdict"] == "invalid_schema"
    with pytest.raises(ValueError, match="Schema error: Variable 'x': min"):
        scenario.least_costs()


def test_construction_errors():
    with pytest.raises(
        ValueError,
        match="^Invalid schema: EOF while parsing a value at line 1 column 0$",
    ):
        engine.CompiledScenario("")
    with pytest.raises(engine.Rejected) as caught:
        compiled(scenario_document(time={"type": "discrete", "horizon": 25}))
    assert caught.value.kind == "over_limits"
    assert (
        compiled(
            scenario_document(time={"type": "discrete", "horizon": 25}), max_horizon=25
        ).horizon
        == 25
    )


def test_simulate_honours_a_deadline():
    scenario = compiled(scenario_document())
    with pytest.raises(engine.DeadlineExceeded):
        scenario.simulate([1.0, 2.0], timeout=0)
