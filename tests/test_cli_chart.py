"""The charts of `kestrova run --svg` and `kestrova sweep --svg`, parsed: series, status bands,
marks, the subtitle and the legend."""

import json
import math
import xml.etree.ElementTree as ET
from itertools import pairwise

import pytest
from cli_runner import SOFTWARE, run_cli, write
from conftest import scenario, scenario_document

SVG = "{http://www.w3.org/2000/svg}"
BANDS = ["safe", "narrowing", "critical", "collapsed"]


def chart_of(*args):
    """The chart that `kestrova ... --svg -` writes to standard output, parsed."""
    done = run_cli(*args, "--svg", "-")
    assert done.returncode == 0, done.stderr
    return ET.fromstring(done.stdout)


def result_of(*args):
    done = run_cli("run", *args, "--json")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def by_class(root, tag, name):
    return [e for e in root.iter(f"{SVG}{tag}") if e.get("class") == name]


def texts(root):
    return ["".join(e.itertext()) for e in root.iter(f"{SVG}text")]


def polyline_points(element):
    return [tuple(map(float, p.split(","))) for p in element.get("points").split()]


def test_run_chart_draws_a_point_per_step_ordered_by_width_and_the_budget_left():
    root = chart_of("run", SOFTWARE, "--budget", "20")
    result = result_of(SOFTWARE, "--budget", "20")
    points = by_class(root, "circle", "width-point")
    assert len(points) == len(result["timeline"]) == 9
    assert [p.get("data-status") for p in points] == [s["status"] for s in result["timeline"]]
    # Points run left to right with t; a wider future sits higher (smaller y).
    xs = [float(c.get("cx")) for c in points]
    ys = [float(c.get("cy")) for c in points]
    assert xs == sorted(xs) and len(set(xs)) == len(xs)
    widths = [s["future_width"] for s in result["timeline"]]
    for (w1, y1), (w2, y2) in pairwise(zip(widths, ys, strict=True)):
        assert (w1 > w2) == (y1 < y2)
    # The budget left falls linearly from 20 to 0 on its own axis.
    (budget_line,) = by_class(root, "polyline", "budget-line")
    budget_ys = [y for _, y in polyline_points(budget_line)]
    steps = [b - a for a, b in pairwise(budget_ys)]
    assert steps == pytest.approx([steps[0]] * len(steps)) and steps[0] > 0
    tips = ["".join(p.itertext()) for p in by_class(root, "path", "budget-point")]
    assert tips[0] == "t = 0: budget left 20" and tips[-1] == "t = 8: budget left 0"
    assert "budget left at the step" in texts(root)
    risks = by_class(root, "rect", "risk-point")
    assert len(risks) == sum(s["risk_spike"] is not None for s in result["timeline"])


def test_status_bands_meet_at_widths_1_6_and_21():
    root = chart_of("run", SOFTWARE)
    bands = {b.get("data-status"): b for b in by_class(root, "rect", "status-band")}
    assert list(bands) == BANDS
    top = {k: float(b.get("y")) for k, b in bands.items()}
    bottom = {k: float(b.get("y")) + float(b.get("height")) for k, b in bands.items()}
    # Stacked: safe above narrowing above critical; collapsed below the axis break.
    assert bottom["safe"] == pytest.approx(top["narrowing"])
    assert bottom["narrowing"] == pytest.approx(top["critical"])
    assert bottom["critical"] < top["collapsed"]
    # Their edges sit where widths 21, 6 and 1 sit on the log axis: 1 and 10 are grid labels.
    ticks = {e.text: float(e.get("y")) - 4 for e in by_class(root, "text", "width-tick")}
    one, ten = ticks["1"], ticks["10"]

    def y_of(width):
        return one - (one - ten) * math.log10(width)

    assert bottom["safe"] == pytest.approx(y_of(21), abs=0.02)
    assert bottom["narrowing"] == pytest.approx(y_of(6), abs=0.02)
    assert bottom["critical"] == pytest.approx(y_of(1), abs=0.02)
    assert [t for t in texts(root) if t in BANDS] == BANDS


def test_width_0_sits_below_a_broken_axis():
    root = chart_of("run", SOFTWARE)
    (mark,) = [g for g in root.iter(f"{SVG}g") if g.get("class") == "axis-break"]
    strokes = list(mark.iter(f"{SVG}line"))
    assert len(strokes) == 4
    break_y = max(float(s.get("y1")) for s in strokes)
    last = by_class(root, "circle", "width-point")[-1]
    assert "future width 0" in "".join(last.itertext())
    assert float(last.get("cy")) > break_y


@pytest.mark.parametrize(
    "args, line_at, legend",
    [
        # A finite budget runs out at the horizon: no line, the legend says where.
        ([SOFTWARE], None, "point of no return: at the horizon (t = 8)"),
        # A negative budget leaves nothing from the start: the line is drawn at t = 0.
        ([SOFTWARE, "--budget", "-1"], 0, "point of no return (t = 0)"),
        # An unlimited budget never runs out.
        ([SOFTWARE, "--budget", "inf"], None, "no point of no return"),
    ],
    ids=["at-horizon", "before-horizon", "none"],
)
def test_point_of_no_return_is_drawn_only_before_the_horizon(args, line_at, legend):
    root = chart_of("run", *args)
    result = result_of(*args)
    marks = by_class(root, "line", "point-of-no-return")
    legend_texts = [
        t for g in root.iter(f"{SVG}g") if g.get("class") == "legend-item" for t in texts(g)
    ]
    assert legend in legend_texts
    if line_at is None:
        assert not marks
    else:
        assert result["point_of_no_return"] == line_at
        (mark,) = marks
        first = by_class(root, "circle", "width-point")[line_at]
        assert float(mark.get("x1")) == pytest.approx(float(first.get("cx")))


def test_subtitle_names_budget_mode_and_trust():
    root = chart_of("run", SOFTWARE, "--budget", "12.5")
    (subtitle,) = [e for e in root.iter(f"{SVG}text") if e.get("class") == "subtitle"]
    assert "".join(subtitle.itertext()) == "budget 12.5 · Discrete mode · trust High"


def continuous_scenario():
    """A scenario whose complexity score puts it in Continuous mode."""
    wide = {"type": "float", "initial": 0, "min": 0, "max": 100, "discretization": 0.5}
    return scenario(
        variables={"x": wide, "y": dict(wide)},
        time={"type": "discrete", "horizon": 6},
    )


def test_continuous_mode_draws_the_error_band_from_epsilon(tmp_path):
    path = write(tmp_path, continuous_scenario())
    result = result_of(path)
    assert result["calculation_mode"] == "Continuous"
    epsilon = result["error_bounds"]["epsilon"]
    root = chart_of("run", path)
    (band,) = by_class(root, "polygon", "error-band")
    points = [tuple(map(float, p.split(","))) for p in band.get("points").split()]
    assert (
        len(points) == 2 * sum(s["future_width"] > 0 for s in result["timeline"])
        or len(points) == 4
    )
    subtitle = next(e for e in root.iter(f"{SVG}text") if e.get("class") == "subtitle")
    assert "Continuous mode" in "".join(subtitle.itertext())
    assert any(t.startswith("error band (±") for t in texts(root))
    assert epsilon is not None and epsilon > 0


def test_discrete_mode_has_no_error_band():
    assert not by_class(chart_of("run", SOFTWARE), "polygon", "error-band")


def test_a_long_name_is_shortened_with_an_ellipsis_and_kept_whole_in_the_tooltip(tmp_path):
    name = 'R&D <lab> "alpha" ' + "very long scenario name " * 8
    path = write(tmp_path, json.dumps(scenario_document(metadata={"name": name})))
    root = chart_of("run", path)
    (title,) = [e for e in root.iter(f"{SVG}text") if e.get("class") == "chart-title"]
    shown = title.text
    assert shown.endswith("…") and len(shown) < len(name)
    assert name.startswith(shown[:-1])
    assert title.find(f"{SVG}title").text == name


def test_run_chart_to_a_file_and_the_report_to_stdout(tmp_path):
    chart = tmp_path / "chart.svg"
    done = run_cli("run", SOFTWARE, "--svg", chart, "--color", "never")
    assert done.returncode == 0, done.stderr
    assert "Verdict:" in done.stdout
    assert ET.parse(chart).getroot().tag == f"{SVG}svg"


def test_sweep_chart_has_one_line_per_budget_over_the_bands():
    budgets = [10.0, 20.0, 40.0]
    root = chart_of("sweep", SOFTWARE, "--budgets", "10,20,40")
    series = [g for g in root.iter(f"{SVG}g") if g.get("class") == "budget-series"]
    assert [float(g.get("data-budget")) for g in series] == budgets
    assert [b.get("data-status") for b in by_class(root, "rect", "status-band")] == BANDS
    colours = set()
    for g, budget in zip(series, budgets, strict=True):
        (line,) = g.iter(f"{SVG}polyline")
        colours.add(line.get("stroke"))
        widths = [
            s["future_width"] for s in result_of(SOFTWARE, "--budget", str(budget))["timeline"]
        ]
        tips = ["".join(c.itertext()) for c in g.iter(f"{SVG}circle")]
        assert tips == [
            f"budget {budget:g}, t = {t}: future width {w} ({s})"
            for t, (w, s) in enumerate(
                (st["future_width"], st["status"])
                for st in result_of(SOFTWARE, "--budget", str(budget))["timeline"]
            )
        ]
        assert len(polyline_points(line)) == len(widths)
    assert len(colours) == len(budgets)
    legend = [t for g in root.iter(f"{SVG}g") if g.get("class") == "legend-item" for t in texts(g)]
    assert legend == ["budget 10", "budget 20", "budget 40"]
