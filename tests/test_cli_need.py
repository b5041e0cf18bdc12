"""`kestrova need`: the smallest budget for N open states at step T, checked against a
brute-force scan of budgets with the module's own analysis, and the reasons when none can."""

import json
import math
import re

import kestrova
import pytest
from cli_runner import EXAMPLES, SOFTWARE, assert_user_error, run_cli, write
from conftest import scenario

ANSWER = re.compile(r"^Smallest budget: (any budget above 0|(\S+) \(at t = (\d+) )")
CURVE_ROW = re.compile(r"^\s*(\S+)\s+(\d+)\s+(safe|narrowing|critical|collapsed)\b")

# Costs that do not divide evenly by the share of the horizon left (1 - t/H).
FRACTIONAL = scenario(
    actions=[
        {"name": "step", "cost": {"energy": 0.7}, "effects": {"x": {"op": "add", "value": 1}}},
        {"name": "jump", "cost": {"energy": 1.1}, "effects": {"x": {"op": "add", "value": 2}}},
    ]
)


def width_at(text, budget, t):
    """The future width at step t from the public module's analysis."""
    return json.loads(kestrova.simulate_local(text, budget))["timeline"][t]["future_width"]


def need(path, width, t):
    done = run_cli("need", path, "--width", width, "--at", t, "--color", "never")
    lines = done.stdout.splitlines()
    match = next((m for m in map(ANSWER.match, lines) if m), None)
    return done, match


def scan(text, width, t, top, step):
    """Brute force: the budgets 0, step, 2 step, ... up to top; the first with enough width."""
    for i in range(int(top / step) + 1):
        if width_at(text, i * step, t) >= width:
            return i * step
    return None


CASES = [
    (SOFTWARE, 20, 6, 80, 0.5),
    (SOFTWARE, 100, 3, 80, 0.5),
    (SOFTWARE, 200, 0, 80, 0.5),
    (SOFTWARE, 5, 7, 200, 1.0),
    ("fractional", 3, 1, 12, 0.05),
    ("fractional", 6, 2, 30, 0.05),
    ("fractional", 4, 0, 12, 0.05),
]


@pytest.mark.parametrize(
    "document, width, t, top, step",
    CASES,
    ids=[f"{getattr(c[0], 'stem', c[0])}-{c[1]}-at-{c[2]}" for c in CASES],
)
def test_need_finds_the_exact_smallest_budget(tmp_path, document, width, t, top, step):
    path = document if document != "fractional" else write(tmp_path, FRACTIONAL)
    text = path.read_text(encoding="utf-8")
    done, match = need(path, width, t)
    assert done.returncode == 0, done.stdout + done.stderr
    assert match and match.group(2) is not None, done.stdout
    answer = float(match.group(2))
    assert int(match.group(3)) == t
    # Exact: the answer keeps `width` states open, the double just below it does not.
    assert width_at(text, answer, t) >= width
    assert width_at(text, math.nextafter(answer, -math.inf), t) < width
    # And a scan of budgets agrees: the first budget of the grid that is enough is not
    # below the answer, and the grid budget before it is below the answer.
    first = scan(text, width, t, top, step)
    assert first is not None and first - step < answer <= first


def test_need_shows_the_width_curve_around_the_answer():
    done, match = need(SOFTWARE, 20, 6)
    text = SOFTWARE.read_text(encoding="utf-8")
    answer = float(match.group(2))
    rows = [
        (float(m.group(1)), int(m.group(2)), m.group(3))
        for m in map(CURVE_ROW.match, done.stdout.splitlines())
        if m
    ]
    assert len(rows) >= 3
    budgets = [b for b, _, _ in rows]
    assert budgets == sorted(budgets) and answer in budgets
    for budget, width, status in rows:
        step = json.loads(kestrova.simulate_local(text, budget))["timeline"][6]
        assert (width, status) == (step["future_width"], step["status"])
        # Each row is where the width changes: just below it, the width is smaller.
        assert width_at(text, math.nextafter(budget, -math.inf), 6) < width
    marked = [line for line in done.stdout.splitlines() if "<- smallest" in line]
    assert len(marked) == 1 and float(marked[0].split()[0]) == answer
    assert "The default budget, 30, is not enough." in done.stdout


def test_states_reached_at_no_cost_need_a_budget_above_0(tmp_path):
    path = write(tmp_path, FRACTIONAL)
    done, match = need(path, 1, 0)
    assert done.returncode == 0, done.stdout
    assert match and match.group(1) == "any budget above 0"
    assert "above 0      1  critical  <- smallest for the width asked" in done.stdout
    assert width_at(path.read_text(), 0.0, 0) == 0
    assert width_at(path.read_text(), 5e-324, 0) == 1


NEGATIVE = scenario(
    actions=[{"name": "earn", "cost": {"energy": -1}, "effects": {"x": {"op": "add", "value": 1}}}]
)


@pytest.mark.parametrize(
    "document, width, t, reason",
    [
        (SOFTWARE, 10_000, 2, "states can be reached with any budget, fewer than 10000"),
        (SOFTWARE, 1, 8, "step 8 is the horizon, where the budget left is 0 whatever the budget"),
        (EXAMPLES / "startup_runway.json", 5, 3, "Continuous mode"),
        ("negative", 2, 1, "negative cost"),
    ],
    ids=["above-total", "at-horizon", "continuous", "negative-costs"],
)
def test_need_says_why_no_budget_can(tmp_path, document, width, t, reason):
    path = document if document != "negative" else write(tmp_path, NEGATIVE)
    done, match = need(path, width, t)
    assert done.returncode == 1
    assert match is None
    assert "No budget can do it: " in done.stdout and reason in done.stdout


def test_the_reachable_total_is_what_an_unlimited_budget_reaches():
    done, _ = need(SOFTWARE, 10_000, 0)
    total = width_at(SOFTWARE.read_text(), math.inf, 0)
    assert f"only {total} states can be reached" in done.stdout


@pytest.mark.parametrize(
    "args, fragment",
    [
        (["--width", "0", "--at", "1"], "argument --width: not a whole number of at least 1: '0'"),
        (["--width", "5", "--at", "-1"], "argument --at: not a step number: '-1'"),
        (["--width", "5", "--at", "9"], "--at 9 is after the horizon (8)"),
        (["--width", "5"], "the following arguments are required: --at"),
    ],
    ids=["zero-width", "negative-step", "after-horizon", "missing-step"],
)
def test_need_usage_errors(args, fragment):
    assert_user_error(run_cli("need", SOFTWARE, *args), 2, fragment)
