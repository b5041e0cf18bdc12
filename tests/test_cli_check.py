"""`kestrova check`: the engine's diagnostics as file:line:col: severity: message, with the
source line and a caret under the character, in text and JSON, with its exit statuses."""

import json
import re

import pytest
from cli_runner import SOFTWARE, run_cli, write

EXAMPLE = SOFTWARE.read_text(encoding="utf-8")
HEADER = re.compile(
    r"^(?P<file>.+?):(?P<line>\d+):(?P<column>\d+): (?P<severity>error|warning|note): (?P<message>.*) \[(?P<code>[a-z0-9-]+)\]$"
)


def changed(old, new, count=1):
    """The example with `old` replaced by `new` (which must occur `count` times)."""
    assert EXAMPLE.count(old) == count, old
    return EXAMPLE.replace(old, new)


def reports(stdout):
    """(header fields, source line, caret line) for every diagnostic in check's text output."""
    lines = stdout.splitlines()
    found = []
    for i, line in enumerate(lines):
        match = HEADER.match(line)
        if match:
            fields = match.groupdict()
            has_excerpt = i + 2 < len(lines) and lines[i + 2].rstrip().endswith("^")
            excerpt = (lines[i + 1], lines[i + 2]) if has_excerpt else None
            found.append((fields, excerpt))
    return found


def under_caret(excerpt):
    source, caret = excerpt
    column = caret.index("^")
    return source[column] if column < len(source) else ""


# (document, code, the warning's text, text at the place it points to)
BROKEN = [
    (
        changed('"staff >= 3"', '"staff>=3"'),
        "never-holds",
        (
            "condition `staff>=3` never holds: it is one word; put spaces around the operator: "
            "`staff >= 3`"
        ),
        '"staff>=3"',
    ),
    (
        changed('"staff >= 3"', '"stafff >= 3"'),
        "unknown-name",
        "`stafff` names no variable; it reads as 0",
        '"stafff >= 3"',
    ),
    (
        changed('"effects": {"staff": {"op": "add"', '"effects": {"staf": {"op": "add"'),
        "unknown-name",
        "effect on `staf` does nothing: it names no variable",
        '"staf"',
    ),
    (
        changed('"preconditions": ["open_bugs >= 2"]', '"precondition": ["open_bugs >= 2"]'),
        "unknown-member",
        (
            "unknown member `precondition` in ActionDefinition is ignored; "
            "did you mean `preconditions`?"
        ),
        '"precondition"',
    ),
    (
        changed(
            '"variable": "open_bugs", "operator": "lte", "value": 10}',
            '"variable": "open_bug", "operator": "lte", "value": 10}',
        ),
        "unknown-name",
        "constraint variable `open_bug` names no variable",
        '"open_bug"',
    ),
    (
        changed(
            '{"variable": "features_done", "operator": "gte", "value": 8},\n',
            '{"variable": "feature_done", "operator": "gte", "value": 8},\n',
        ),
        "unknown-name",
        "goal condition variable `feature_done` names no variable",
        '"feature_done"',
    ),
    (
        changed('"cost": {"budget": 6}', '"cost": {"budgte": 6}'),
        "unknown-name",
        "cost entry `budgte` names no resource",
        '"budgte"',
    ),
    (
        changed('"staff": {"type": "int", "initial": 3', '"staff": {"type": "int", "initial": 99'),
        "initial-out-of-range",
        "initial 99 of `staff` lies outside [2, 6]; the first step clamps it",
        "99",
    ),
]


@pytest.mark.parametrize(
    "text, code, message, place",
    BROKEN,
    ids=[
        "one-token-condition",
        "misspelt-name",
        "effect-on-unknown-variable",
        "unknown-member",
        "constraint-on-unknown-name",
        "goal-on-unknown-name",
        "cost-on-unknown-resource",
        "initial-above-max",
    ],
)
def test_silent_mistakes_are_reported_where_they_are(tmp_path, text, code, message, place):
    path = write(tmp_path, text)
    done = run_cli("check", path)
    as_json = json.loads(run_cli("check", path, "--format", "json").stdout)
    shown = reports(done.stdout)
    # The one mistake is the one warning, then the note with the mode.
    assert [(f["severity"], f["code"]) for f, _ in shown] == [("warning", code), ("note", "mode")]
    fields, excerpt = shown[0]
    assert fields["message"] == message
    assert fields["file"] == str(path)
    # The caret stands under the first character of the place, at the column the header names.
    offset = text.index(place)
    line = text.count("\n", 0, offset) + 1
    column = offset - (text.rfind("\n", 0, offset) + 1) + 1
    assert (int(fields["line"]), int(fields["column"])) == (line, column)
    assert under_caret(excerpt) == place[0]
    # The JSON form carries the same diagnostic, with the byte offset.
    (same,) = [d for d in as_json["diagnostics"] if d["message"] == fields["message"]]
    assert (same["line"], same["column"], same["severity"], same["code"]) == (
        line,
        column,
        "warning",
        code,
    )
    assert same["offset"] == len(text[:offset].encode("utf-8"))
    # Warnings alone pass, unless --strict.
    assert done.returncode == 0, done.stdout
    assert run_cli("check", path, "--strict").returncode == 1
    assert done.stdout.splitlines()[-1].startswith(f"{path}: ok (0 errors, ")


# (document, line, column in characters, the character under the caret, message start)
UNREADABLE = [
    ('{\n  "version": 1\n}', 2, 14, "1", "invalid type: integer `1`, expected a string"),
    (
        '{"version": "1.0",\n "time": {"type": "continuous", "horizon": 3}}',
        2,
        30,
        '"',
        "unknown variant",
    ),
    # Columns count characters: the reader's byte column 36 is character 35.
    ('{"version": "Zürich", "metadata": 5}', 1, 35, "5", "invalid type: integer `5`"),
    ('{"version": "1.0",\n\t"metadata": [true]}', 2, 18, "e", "invalid type: boolean `true`"),
    # A long single line is shown as a window around the column.
    (
        '{"version": "' + "a" * 300 + '", "metadata": {"name": 7}}',
        1,
        338,
        "7",
        "invalid type: integer `7`",
    ),
    ("{}", 1, 2, "}", "missing field"),
]


@pytest.mark.parametrize(
    "text, line, column, at, message",
    UNREADABLE,
    ids=["wrong-type", "unknown-variant", "multibyte", "tab", "long-line", "missing-field"],
)
def test_an_unreadable_document_is_an_error_with_its_place(
    tmp_path, text, line, column, at, message
):
    path = write(tmp_path, text)
    done = run_cli("check", path)
    assert done.returncode == 1
    ((fields, excerpt),) = reports(done.stdout)
    assert (fields["severity"], int(fields["line"]), int(fields["column"])) == (
        "error",
        line,
        column,
    )
    assert fields["message"].startswith(message)
    # The command prints the place itself, so the reader's suffix is left out.
    assert " at line " not in fields["message"]
    assert under_caret(excerpt) == at
    assert done.stdout.splitlines()[-1] == f"{path}: failed (1 error, 0 warnings, 0 notes)"


def test_an_empty_document_points_at_its_start(tmp_path):
    done = run_cli("check", write(tmp_path, ""))
    assert done.returncode == 1
    ((fields, _),) = reports(done.stdout)
    assert fields["severity"] == "error" and " at line " not in fields["message"]


def test_a_byte_order_mark_is_named(tmp_path):
    done = run_cli("check", write(tmp_path, "\ufeff" + EXAMPLE))
    assert done.returncode == 1
    assert "byte order mark (U+FEFF)" in done.stdout


def test_a_clean_document_gets_the_mode_note_and_exit_status_0():
    done = run_cli("check", SOFTWARE, "--strict")
    assert done.returncode == 0, done.stdout
    ((fields, excerpt),) = reports(done.stdout)
    assert fields["severity"] == "note" and "Discrete" in fields["message"]
    assert excerpt is None
    assert done.stdout.splitlines()[-1] == f"{SOFTWARE}: ok (0 errors, 0 warnings, 1 note)"


@pytest.mark.parametrize(
    "change, code, message, place",
    [
        (
            ('"min": 2, "max": 6', '"min": 6, "max": 6'),
            "invalid-schema",
            "Variable 'staff': min (6) must be < max (6)",
            '"staff": {',
        ),
        (
            ('"horizon": 8', '"horizon": 13'),
            "local-cap",
            "Local Mode Violation: Max 12 horizon. Use evaluate() for cloud execution.",
            "13",
        ),
    ],
    ids=["bounds", "local-horizon-cap"],
)
def test_what_the_analysis_rejects_is_an_error_at_its_place(tmp_path, change, code, message, place):
    text = changed(*change)
    done = run_cli("check", write(tmp_path, text))
    assert done.returncode == 1
    fields, excerpt = reports(done.stdout)[0]
    assert (fields["severity"], fields["code"], fields["message"]) == ("error", code, message)
    offset = text.index(place)
    assert int(fields["line"]) == text.count("\n", 0, offset) + 1
    assert under_caret(excerpt) == place[0]


def test_json_output_for_editors_and_ci(tmp_path):
    path = write(tmp_path, changed('"staff >= 3"', '"staff>=3"'))
    done = run_cli("check", path, "--format", "json", "--strict")
    assert done.returncode == 1
    document = json.loads(done.stdout)
    assert document["file"] == str(path) and document["ok"] is False
    counts = document["counts"]
    assert counts["warning"] >= 1 and counts["error"] == 0 and counts["note"] == 1
    for d in document["diagnostics"]:
        assert set(d) == {"file", "severity", "code", "message", "line", "column", "offset"}
    assert document["diagnostics"][-1]["severity"] == "note"


def test_check_reads_standard_input():
    ok = run_cli("check", "-", stdin=EXAMPLE)
    assert ok.returncode == 0, ok.stdout
    assert ok.stdout.splitlines()[-1].startswith("<stdin>: ok")
    bad = run_cli("check", "-", stdin="{")
    assert bad.returncode == 1
    assert bad.stdout.startswith("<stdin>:1:")


def test_every_diagnostic_is_reported_in_document_order(tmp_path):
    text = EXAMPLE
    for old, new in (
        ('"staff >= 3"', '"staff>=3"'),
        ('"cost": {"budget": 6}', '"cost": {"budgte": 6}'),
        ('"preconditions": ["open_bugs >= 2"]', '"precondition": ["open_bugs >= 2"]'),
    ):
        text = text.replace(old, new)
    done = run_cli("check", write(tmp_path, text))
    shown = [fields for fields, _ in reports(done.stdout)]
    assert [f["code"] for f in shown] == ["never-holds", "unknown-member", "unknown-name", "mode"]
    places = [(int(f["line"]), int(f["column"])) for f in shown[:-1]]
    assert places == sorted(places)
    assert done.stdout.splitlines()[-1].endswith(": ok (0 errors, 3 warnings, 1 note)")
