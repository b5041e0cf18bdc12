"""`kestrova serve` options: environment variables, checks, and the command line without the
server extra."""

import json
import os
import subprocess
import sys

import pytest
from servers.kestrova_service import Service, server_extra_available

needs_extra = pytest.mark.skipif(not server_extra_available(), reason="needs kestrova[server]")


def serve(*args, env=None, pythonpath=None):
    """Runs `kestrova serve` that is expected to stop at once."""
    environment = {"PATH": "/usr/bin:/bin", **(env or {})}
    search = [pythonpath, os.environ.get("PYTHONPATH")]
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, search))
    return subprocess.run(
        [sys.executable, "-m", "kestrova_cli", "serve", *args],
        env=environment,
        capture_output=True,
        text=True,
        timeout=30,
        check=False,
    )


@needs_extra
def test_options_come_from_the_environment_and_the_command_line_wins():
    env = {"KESTROVA_SERVER_MAX_VARIABLES": "3", "KESTROVA_SERVER_MAX_HORIZON": "30"}
    with Service("--max-horizon", "40", env=env) as service:
        _, _, body = service.request("GET", "/v1/info")
    limits = json.loads(body)["limits"]
    assert limits["max_variables"] == 3 and limits["max_horizon"] == 40


@pytest.mark.parametrize(
    "args, env, message",
    [
        ((), {"KESTROVA_SERVER_WORKERS": "many"}, "KESTROVA_SERVER_WORKERS: not a valid value"),
        (("--workers", "0"), {}, "--workers must be at least 1"),
        (("--deadline", "0"), {}, "--deadline must be above 0"),
        (("--tls-cert", "c.pem"), {}, "--tls-cert and --tls-key go together"),
        (("--keys-file", "/nonexistent/keys"), {}, "No such file"),
    ],
)
def test_unusable_options_stop_the_start(args, env, message):
    done = serve("--port", "0", *args, env=env)
    assert done.returncode == 2 and message in done.stderr


def test_help_is_quick_and_loads_no_server_dependency():
    probe = (
        "import sys, kestrova_cli.__main__ as m; "
        "[m.build_parser(argv).format_help() for argv in ([], ['serve'])]; "
        "print(sorted(n for n in ('starlette', 'uvicorn', 'prometheus_client') if n in sys.modules))"
    )
    done = subprocess.run(
        [sys.executable, "-c", probe], capture_output=True, text=True, timeout=30, check=True
    )
    assert done.stdout.strip() == "[]"
    helped = subprocess.run(
        [sys.executable, "-m", "kestrova_cli", "serve", "--help"],
        capture_output=True,
        text=True,
        timeout=30,
        check=True,
    )
    assert "KESTROVA_SERVER_KEYS_FILE" in helped.stdout and "--tls-cert" in helped.stdout


def test_without_the_server_extra_serve_says_how_to_get_it(tmp_path):
    # A package that fails to import as a missing one would.
    blocked = tmp_path / "starlette"
    blocked.mkdir()
    (blocked / "__init__.py").write_text(
        "raise ModuleNotFoundError(\"No module named 'starlette'\", name='starlette')\n"
    )
    done = serve("--port", "0", pythonpath=str(tmp_path))
    assert done.returncode == 2
    assert "pip install 'kestrova[server]'" in done.stderr
