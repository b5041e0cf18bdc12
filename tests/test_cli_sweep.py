"""`kestrova sweep` and `kestrova run --csv` against the module's own result documents."""

import csv
import io
import json
import math

import kestrova
import pytest
from cli_runner import ESC, EXAMPLES, SOFTWARE, assert_user_error, run_cli, write
from conftest import scenario

DOCUMENTS = [SOFTWARE, EXAMPLES / "startup_runway.json", EXAMPLES / "warehouse_orders.json"]


def document(path, budget):
    return json.loads(kestrova.simulate_local(path.read_text(encoding="utf-8"), budget))


def expected_step_budget(budget, t, horizon):
    """What is left at step t: the budget shrinks linearly to 0 at the horizon; unlimited
    stays unlimited."""
    return budget if math.isinf(budget) else budget * (1.0 - t / horizon)


def parse_csv(stdout):
    return list(csv.DictReader(io.StringIO(stdout)))


@pytest.mark.parametrize("path", DOCUMENTS, ids=[p.stem for p in DOCUMENTS])
def test_sweep_csv_holds_every_budget_and_step_of_the_documents(path):
    budgets = [0.0, 7.5, 20.0, 40.0]
    done = run_cli("sweep", path, "--budgets", "0,7.5,20,40", "--csv")
    assert done.returncode == 0, done.stderr
    rows = parse_csv(done.stdout)
    assert list(rows[0]) == ["budget", "t", "step_budget", "future_width", "status"]
    expected = []
    for budget in budgets:
        result = document(path, budget)
        horizon = len(result["timeline"]) - 1
        for step in result["timeline"]:
            expected.append(
                (
                    budget,
                    step["t"],
                    expected_step_budget(budget, step["t"], horizon),
                    step["future_width"],
                    step["status"],
                )
            )
    got = [
        (
            float(r["budget"]),
            int(r["t"]),
            float(r["step_budget"]),
            int(r["future_width"]),
            r["status"],
        )
        for r in rows
    ]
    assert got == expected


def table(stdout):
    """budget -> list of width cells, from sweep's table (all blocks joined)."""
    found = {}
    for line in stdout.splitlines():
        cells = line.split()
        if not cells or cells[0] == "budget" or not cells[0][0].isdigit() and cells[0] != "-":
            continue
        try:
            float(cells[0])
        except ValueError:
            continue
        found.setdefault(cells[0], []).extend(cells[1:])
    return found


@pytest.mark.parametrize("columns", ["500", "40"], ids=["wide", "narrow-blocks"])
def test_sweep_table_matches_the_documents(columns):
    done = run_cli(
        "sweep", SOFTWARE, "--budgets", "0:40:10", "--color", "never", env={"COLUMNS": columns}
    )
    assert done.returncode == 0, done.stderr
    shown = table(done.stdout)
    assert list(shown) == ["0", "10", "20", "30", "40"]
    for label, cells in shown.items():
        widths = [str(s["future_width"]) for s in document(SOFTWARE, float(label))["timeline"]]
        assert cells == widths
    assert all(len(line) <= int(columns) for line in done.stdout.splitlines()[2:])


def test_sweep_table_is_coloured_by_status():
    done = run_cli("sweep", SOFTWARE, "--budgets", "10", "--color", "always")
    statuses = [s["status"] for s in document(SOFTWARE, 10.0)["timeline"]]
    codes = {"safe": "32m", "narrowing": "33m", "critical": "31m", "collapsed": "1;35m"}
    row = next(line for line in done.stdout.splitlines() if line.lstrip().startswith("10 "))
    cells = row.split(ESC)[1:]
    coloured = [c.split("m", 1)[0] + "m" for c in cells if not c.startswith("0m")]
    assert coloured == [codes[s] for s in statuses]


def test_continuous_sweep_marks_estimates():
    path = EXAMPLES / "startup_runway.json"
    done = run_cli("sweep", path, "--budgets", "10,40", "--color", "never")
    assert done.returncode == 0, done.stderr
    assert "~ the widths are estimates" in done.stdout
    assert "~" in table(done.stdout)["10"][0]


@pytest.mark.parametrize(
    "spec, budgets",
    [
        ("10,20,40", [10.0, 20.0, 40.0]),
        ("0:100:25", [0.0, 25.0, 50.0, 75.0, 100.0]),
        ("0:1:0.1", [i * 0.1 for i in range(11)]),
        ("5:7:5", [5.0]),
        ("inf,3", [float("inf"), 3.0]),
    ],
    ids=["list", "range", "fine-range-keeps-stop", "step-past-stop", "unlimited"],
)
def test_sweep_budget_forms(spec, budgets):
    done = run_cli("sweep", SOFTWARE, "--budgets", spec, "--csv")
    assert done.returncode == 0, done.stderr
    seen = []
    for row in parse_csv(done.stdout):
        if not seen or seen[-1] != float(row["budget"]):
            seen.append(float(row["budget"]))
    assert seen == pytest.approx(budgets)


@pytest.mark.parametrize(
    "spec",
    ["", "ten", "1,,2", "0:10", "0:10:0", "0:10:-1", "10:0:1", "nan", "0:1000:1"],
)
def test_sweep_rejects_bad_budget_lists(spec):
    done = run_cli("sweep", SOFTWARE, "--budgets", spec)
    assert_user_error(done, 2, "argument --budgets: ")


def test_sweep_of_a_rejected_scenario_is_an_error(tmp_path):
    bad = {"type": "int", "initial": 0, "min": 0, "max": 3, "discretization": 0}
    done = run_cli("sweep", write(tmp_path, scenario(variables={"x": bad})), "--budgets", "1,2")
    assert_user_error(done, 1, "discretization must be > 0")


@pytest.mark.parametrize(
    "budget", [[], ["--budget", "12"], ["--budget", "inf"]], ids=["default", "given", "unlimited"]
)
def test_run_csv_has_a_row_per_step_with_the_step_budget(budget):
    done = run_cli("run", SOFTWARE, "--csv", *budget)
    assert done.returncode == 0, done.stderr
    rows = parse_csv(done.stdout)
    result = json.loads(run_cli("run", SOFTWARE, "--json", *budget).stdout)
    total = float(budget[1]) if budget else 30.0
    assert len(rows) == len(result["timeline"])
    for row, step in zip(rows, result["timeline"], strict=True):
        assert float(row["step_budget"]) == expected_step_budget(total, step["t"], 8)
        for name in ("t", "future_width"):
            assert int(row[name]) == step[name]
        for name in ("thickness", "risk_spike", "entropy", "goal_distance"):
            assert (float(row[name]) if row[name] else None) == step[name]
        assert row["status"] == step["status"]
        assert row["dominant_root_cause"] == (step["dominant_root_cause"] or "")
        assert row["is_on_recommended_path"] == str(step["is_on_recommended_path"]).lower()


def test_run_writes_one_document_to_standard_output():
    done = run_cli("run", SOFTWARE, "--csv", "--svg", "-")
    assert_user_error(done, 2, "--svg - writes the chart to standard output")
    assert done.stdout == ""
    both = run_cli("run", SOFTWARE, "--csv", "--json")
    assert_user_error(both, 2, "not allowed with argument")
