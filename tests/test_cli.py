"""The `kestrova` command line tool, run as a subprocess: run, evaluate, errors, colour, help."""

import json
import os
import pty
import select
import subprocess

import kestrova
import pytest
from cli_runner import (
    ESC,
    EXAMPLES,
    SOFTWARE,
    assert_user_error,
    command_and_env,
    installed_files,
    run_cli,
    write,
)
from conftest import CLIENT_ENV_VARS, scenario, scenario_document
from servers.control import ServerProcess, free_port


def variables(count, **extra):
    found = {
        f"v{i}": {"type": "int", "initial": 0, "min": 0, "max": 2, "discretization": 1}
        for i in range(count)
    }
    found.update(extra)
    return found


def table_rows(stdout):
    """The timeline table's rows, split into cells (no cell holds a blank in these tests)."""
    lines = stdout.splitlines()
    start = next(i for i, line in enumerate(lines) if line.split()[:2] == ["t", "budget"])
    rows = []
    for line in lines[start + 1 :]:
        if not line.strip():
            break
        rows.append(line.split())
    return rows


# ---------------------------------------------------------------- run


@pytest.mark.parametrize(
    "document, budget_args, budgets",
    [
        # Default budget: the first resource's initial value (30), shrinking to 0 at H = 8.
        (
            SOFTWARE.read_text(),
            [],
            ["30", "26.25", "22.5", "18.75", "15", "11.25", "7.5", "3.75", "0"],
        ),
        (
            SOFTWARE.read_text(),
            ["--budget", "12"],
            ["12", "10.5", "9", "7.5", "6", "4.5", "3", "1.5", "0"],
        ),
        # The first resource in document order, not in name order.
        (
            scenario(
                resources={"zeta": {"initial": 6, "min": 0}, "alpha": {"initial": 50, "min": 0}}
            ),
            [],
            ["6", "4", "2", "0"],
        ),
        # No resources and no budget: unlimited at every step.
        (scenario(resources={}), [], ["inf"] * 4),
        (scenario(), ["--budget", "inf"], ["inf"] * 4),
        # Horizon 0: the single step keeps the whole budget.
        (scenario(time={"type": "discrete", "horizon": 0}), ["--budget", "7.5"], ["7.5"]),
    ],
    ids=["default", "given", "document-order", "no-resources", "infinite", "horizon-0"],
)
def test_run_table_shows_each_step_with_its_budget_and_the_documents_values(
    tmp_path, document, budget_args, budgets
):
    path = write(tmp_path, document)
    shown = run_cli("run", path, "--color", "never", *budget_args)
    as_json = run_cli("run", path, "--json", *budget_args)
    assert shown.returncode == 0, shown.stderr
    assert as_json.returncode == 0, as_json.stderr
    result = json.loads(as_json.stdout)

    rows = table_rows(shown.stdout)
    assert [row[1] for row in rows] == budgets
    assert len(rows) == len(result["timeline"])
    for row, step in zip(rows, result["timeline"], strict=True):
        assert row[0] == str(step["t"])
        assert row[2].lstrip("~") == str(step["future_width"])
        assert row[3] == step["status"]
        assert row[6] == (step["dominant_root_cause"] or "-")
    for label in (
        "Verdict:",
        "Recommendation:",
        "Mode:",
        "Trust level:",
        "Error bounds:",
        "Alerts:",
        "Top culprits:",
    ):
        assert label in shown.stdout
    assert result["recommendation"] in shown.stdout
    assert ESC not in shown.stdout


def test_run_summary_lists_alerts_and_culprits_most_frequent_first():
    done = run_cli("run", EXAMPLES / "startup_runway.json", "--color", "never")
    result = json.loads(run_cli("run", EXAMPLES / "startup_runway.json", "--json").stdout)
    assert done.returncode == 0, done.stderr
    for alert in result["alerts"]:
        assert f"[{alert['type']}] {alert['message']}" in done.stdout
        assert alert["detail"] in done.stdout
    culprits = result["sensitivity_report"]["primary_culprits"]
    line = next(x for x in done.stdout.splitlines() if x.startswith("Top culprits:"))
    if culprits:
        best = max(culprits.values())
        assert line.split(":", 1)[1].split()[0] in {n for n, c in culprits.items() if c == best}
    else:
        assert line.endswith("none")


def test_run_json_prints_the_result_document_unchanged(tmp_path):
    text = SOFTWARE.read_text()
    done = run_cli("run", SOFTWARE, "--json", "--budget", "20")
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith("\n") and "\n" not in done.stdout[:-1]
    assert json.loads(done.stdout) == json.loads(kestrova.simulate_local(text, 20.0))
    # Standard input gives the same document.
    piped = run_cli("run", "-", "--json", "--budget", "20", stdin=text)
    assert json.loads(piped.stdout) == json.loads(done.stdout)


def test_run_json_keeps_non_ascii_names_as_utf8(tmp_path):
    doc = scenario_document()
    doc["variables"] = {"größe": doc["variables"]["x"]}
    doc["actions"][0]["effects"] = {"größe": {"op": "add", "value": 1}}
    doc["constraints"] = [
        {"type": "threshold", "mode": "soft", "variable": "größe", "operator": "lte", "value": 4}
    ]
    path = write(tmp_path, json.dumps(doc, ensure_ascii=False))
    done = run_cli("run", path, "--json", env={"PYTHONIOENCODING": "ascii"})
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == json.loads(kestrova.simulate_local(path.read_text()))


def run_in_terminal(args, env):
    """Runs the tool with its stdout on a pseudo-terminal; returns what it printed there."""
    command, merged = command_and_env(env, drop_env=("NO_COLOR",))
    master, slave = pty.openpty()
    proc = subprocess.Popen(
        command + args, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE, env=merged
    )
    os.close(slave)
    chunks = []
    try:
        while select.select([master], [], [], 60)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:  # the terminal's other side closed
                break
            if not data:
                break
            chunks.append(data)
    finally:
        proc.wait(timeout=60)
        proc.stderr.close()
        os.close(master)
    assert proc.returncode == 0
    return b"".join(chunks).decode("utf-8")


@pytest.mark.parametrize(
    "env, coloured",
    [
        ({"TERM": "xterm-256color"}, True),
        ({"TERM": "xterm-256color", "NO_COLOR": "1"}, False),
        ({"TERM": "xterm-256color", "NO_COLOR": ""}, True),  # an empty NO_COLOR does not count
        ({"TERM": "dumb"}, False),
    ],
    ids=["terminal", "no-color", "empty-no-color", "dumb-terminal"],
)
def test_run_colours_the_status_on_a_terminal_only(env, coloured):
    shown = run_in_terminal(["run", str(SOFTWARE)], env)
    assert "Verdict:" in shown
    assert (ESC + "32m" in shown) == coloured  # "safe" in green


GREEN, RED, MAGENTA = ESC + "32m", ESC + "31m", ESC + "1;35m"


@pytest.mark.parametrize(
    "args, env, coloured",
    [
        (["--color", "auto"], {}, False),
        (["--color", "always"], {}, True),
        (["--color", "never"], {}, False),
        (["--color", "auto"], {"FORCE_COLOR": "1"}, True),
        (["--color", "never"], {"FORCE_COLOR": "1"}, False),
        (["--color", "auto"], {"FORCE_COLOR": "1", "NO_COLOR": "1"}, False),
        (["--color", "always"], {"NO_COLOR": "1"}, True),
    ],
    ids=["auto", "always", "never", "force", "never-beats-force", "no-color-wins", "always-wins"],
)
def test_colour_when_piped_follows_the_option_then_the_environment(args, env, coloured):
    done = run_cli("run", SOFTWARE, *args, env=env, drop_env=("NO_COLOR", "FORCE_COLOR"))
    assert done.returncode == 0, done.stderr
    assert (ESC in done.stdout) == coloured


def test_critical_and_collapsed_have_distinct_colours():
    done = run_cli("run", SOFTWARE, "--color", "always")
    lines = {line.split()[0]: line for line in done.stdout.splitlines()[3:12]}
    assert GREEN + "safe" in lines["0"]
    assert RED + "critical" in lines["7"]
    assert MAGENTA + "collapsed" in lines["8"] and RED not in lines["8"]


@pytest.mark.parametrize("command", ["run", "check", "need", "sweep", "evaluate", "schema"])
def test_every_command_takes_the_colour_option(tmp_path, command):
    done = run_cli(command, "--color", "never", "--help")
    assert done.returncode == 0, done.stderr
    assert "--color {auto,always,never}" in done.stdout


def test_long_texts_wrap_at_the_terminal_width_between_words():
    text = json.loads(SOFTWARE.read_text())
    wide = run_cli("run", SOFTWARE, "--budget", "4", env={"COLUMNS": "200"})
    narrow = run_cli("run", SOFTWARE, "--budget", "4", env={"COLUMNS": "50"})
    assert text  # the example reads
    recommendation = next(x for x in wide.stdout.splitlines() if x.startswith("Recommendation:"))
    words = recommendation.split(":", 1)[1].split()
    summary = narrow.stdout[narrow.stdout.index("Recommendation:") :].split("Mode:")[0]
    assert all(len(line) <= 50 for line in summary.splitlines())
    assert len(summary.splitlines()) > 1
    assert summary.replace("Recommendation:", "").split() == words


@pytest.mark.parametrize(
    "setup, args, status, fragment",
    [
        (None, ["run", "missing.json"], 1, "missing.json: no such file"),
        ("dir", ["run", "{tmp}"], 1, "is a directory"),
        (
            b'{"version": "\xff"}',
            ["run", "{file}"],
            1,
            "not UTF-8 text (invalid byte at offset 13)",
        ),
        ('{"version": 1}', ["run", "{file}"], 1, "invalid type: integer `1`"),
        (
            scenario(time={"type": "discrete", "horizon": 13}),
            ["run", "{file}"],
            1,
            "Local Mode Violation: Max 12 horizon. Use evaluate() for cloud execution.",
        ),
        (
            scenario(variables=variables(6)),
            ["run", "{file}"],
            1,
            "error: 6 variables: kestrova.simulate_local takes at most 5 [local-cap]",
        ),
        (
            scenario(
                variables=variables(
                    1, x={"type": "int", "initial": 0, "min": 5, "max": 5, "discretization": 1}
                )
            ),
            ["run", "{file}"],
            1,
            "Schema error: Variable 'x': min (5) must be < max (5)",
        ),
        (
            scenario(),
            ["run", "{file}", "--budget", "lots"],
            2,
            "argument --budget: not a number: 'lots'",
        ),
        (scenario(), ["run", "{file}", "--frobnicate"], 2, "unrecognized arguments: --frobnicate"),
        (None, [], 2, "usage: kestrova"),
        (None, ["run"], 2, "the following arguments are required: SCENARIO"),
        (scenario(), ["check", "{file}", "extra"], 2, "unrecognized arguments: extra"),
    ],
    ids=[
        "missing-file",
        "directory",
        "not-utf8",
        "unreadable",
        "horizon-cap",
        "variables-cap",
        "invalid-schema",
        "bad-budget",
        "unknown-option",
        "no-command",
        "no-scenario",
        "extra-arg",
    ],
)
def test_user_errors_go_to_stderr_with_an_exit_status_and_no_traceback(
    tmp_path, setup, args, status, fragment
):
    file = tmp_path / "scenario.json"
    if isinstance(setup, bytes):
        file.write_bytes(setup)
    elif isinstance(setup, str) and setup != "dir":
        file.write_text(setup, encoding="utf-8")
    done = run_cli(*[a.format(tmp=tmp_path, file=file) for a in args], env={"PWD": str(tmp_path)})
    assert_user_error(done, status, fragment)
    if status == 1:
        # Diagnostics start with their place, like a compiler's; other errors with the tool.
        assert done.stderr.startswith(("kestrova: error: ", f"{file}:1:"))


def test_rejected_scenario_still_prints_its_result_and_writes_no_chart(tmp_path):
    bad = {"type": "int", "initial": 0, "min": 0, "max": 3, "discretization": 0}
    path = write(tmp_path, scenario(variables={"x": bad}))
    chart = tmp_path / "chart.svg"
    done = run_cli("run", path, "--svg", chart, "--color", "never")
    assert_user_error(done, 1, "Schema error: Variable 'x': discretization must be > 0, got 0")
    assert "invalid_schema" in done.stdout
    assert not chart.exists()
    as_json = run_cli("run", path, "--json")
    assert as_json.returncode == 1
    assert json.loads(as_json.stdout)["verdict"] == "invalid_schema"


def test_unwritable_chart_is_a_user_error(tmp_path):
    done = run_cli("run", SOFTWARE, "--svg", tmp_path / "no" / "such" / "dir.svg")
    assert_user_error(done, 1, "cannot write: No such file or directory")


@pytest.mark.parametrize("command", [[], ["run"], ["check"], ["need"], ["sweep"], ["evaluate"]])
def test_every_command_has_help_with_examples_and_exit_codes(command):
    done = run_cli(*command, "--help")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("usage: kestrova" + "".join(" " + c for c in command))
    assert "examples:\n  kestrova " in done.stdout
    if command:
        assert "exit status:\n  0  " in done.stdout
        assert "2  the command line is wrong" in done.stdout
    if command in (["run"], ["need"], ["sweep"]):
        for status in ("safe", "narrowing", "critical", "collapsed"):
            assert f"\n  {status} " in done.stdout


def test_help_states_the_engines_status_thresholds():
    import _kestrova_engine as engine

    critical, narrowing = engine.CRITICAL_WIDTH, engine.NARROWING_WIDTH
    done = run_cli("run", "--help")
    assert f"safe       w >= {narrowing + 1}\n" in done.stdout
    assert f"narrowing  {critical + 1} <= w <= {narrowing}\n" in done.stdout
    assert f"critical   1 <= w <= {critical}\n" in done.stdout


# ---------------------------------------------------------------- evaluate

ANSWER = '{"verdict": "possible", "note": "from the test service"}'


@pytest.fixture(scope="module")
def service():
    with ServerProcess(
        {
            "ok": {
                "status": 200,
                "body": ANSWER,
                "headers": [["Content-Type", "application/json"]],
            },
            "down": {"status": 503, "reason": "Service Unavailable"},
        },
        lifetime=120,
    ) as server:
        yield server


def evaluate(*args, env=None, stdin=None):
    drop = CLIENT_ENV_VARS + ("KESTROVA_API_KEY",)
    return run_cli("evaluate", *args, env=env, drop_env=drop, stdin=stdin)


@pytest.mark.parametrize(
    "env, args, key",
    [
        ({"KESTROVA_API_KEY": "from-env"}, [], b"from-env"),
        ({"KESTROVA_API_KEY": "from-env"}, ["--api-key", "from-flag"], b"from-flag"),
        ({}, [], None),
        ({"KESTROVA_API_KEY": ""}, [], None),  # set but empty counts as unset
        ({}, ["--api-key", ""], b""),  # an explicit empty key is sent empty
    ],
    ids=["env", "flag-wins", "none", "empty-env", "empty-flag"],
)
def test_evaluate_prints_the_services_answer_and_sends_the_key(tmp_path, service, env, args, key):
    path = write(tmp_path, scenario())
    mark = service.mark()
    done = evaluate(path, "--base-url", service.base_url("ok"), "--budget", "5", *args, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout == ANSWER + "\n"
    (request,) = service.requests_since(mark)
    assert request.header("X-Kestrova-Key") == key
    assert request.json()["budget"] == 5.0
    assert request.json()["schema"]["metadata"]["name"] == "minimal"


def test_evaluate_reads_standard_input(service):
    mark = service.mark()
    done = evaluate("-", "--base-url", service.base_url("ok"), stdin=scenario())
    assert done.returncode == 0, done.stderr
    (request,) = service.requests_since(mark)
    assert request.json()["budget"] is None


@pytest.mark.parametrize(
    "base_url, fragment",
    [
        ("down", "hosted evaluation failed: API Error: Status 503 Service Unavailable"),
        (
            "refused",
            "hosted evaluation failed: API Request Failed: error sending request for url (",
        ),
        ("not a url", "hosted evaluation failed: API Request Failed: builder error"),
    ],
    ids=["error-status", "refused", "bad-url"],
)
def test_evaluate_failures_are_user_errors(tmp_path, service, base_url, fragment):
    if base_url == "down":
        base_url = service.base_url("down")
    elif base_url == "refused":
        base_url = f"http://127.0.0.1:{free_port()}"
    done = evaluate(write(tmp_path, scenario()), "--base-url", base_url)
    assert_user_error(done, 1, fragment)


def test_evaluate_reports_an_unreadable_scenario_like_check(tmp_path):
    done = evaluate(write(tmp_path, '{"version": 1}'), "--base-url", "http://127.0.0.1:9")
    assert_user_error(done, 1, "error: invalid type: integer `1`, expected a string")
    assert done.stderr.rstrip().endswith("^")


def test_installed_wheel_provides_the_console_script():
    if installed_files() is None:
        pytest.skip("testing a checkout, not an installed wheel")
    from importlib.metadata import entry_points

    (script,) = [e for e in entry_points(group="console_scripts") if e.name == "kestrova"]
    assert script.value == "kestrova_cli.__main__:main"


def test_a_misspelt_case_shows_the_error_and_the_note_that_explains_it(tmp_path):
    path = write(tmp_path, SOFTWARE.read_text().replace('"discrete"', '"Discrete"'))
    done = run_cli("run", path)
    assert done.returncode == 1
    lines = done.stderr.splitlines()
    assert (
        lines[0] == f"{path}:7:29: error: unknown variant `Discrete`, expected `discrete` [reader]"
    )
    assert lines[3] == (
        f"{path}:7:29: note: spellings are case-sensitive: write `discrete` for `Discrete` "
        "[enum-case]"
    )
    assert "mode" not in done.stderr
