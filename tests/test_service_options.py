"""`kestrova serve` options: environment variables, checks, and the command line without the
server extra."""

import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys

import pytest
from servers.kestrova_service import Service, server_extra_available

needs_extra = pytest.mark.skipif(not server_extra_available(), reason="needs kestrova[server]")


def serve(*args, env=None, pythonpath=None):
    """Runs `kestrova serve` that is expected to stop at once."""
    # The caller's environment (it may carry a preloaded sanitizer runtime) without any
    # service setting of its own, so that only `env` configures the service.
    inherited = {k: v for k, v in os.environ.items() if not k.startswith("KESTROVA_SERVER_")}
    environment = {**inherited, **(env or {})}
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


@needs_extra
def test_text_log_format_writes_plain_lines_access_lines_included():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    service = subprocess.Popen(
        ["setpriv", "--pdeathsig", "TERM", "timeout", "60", sys.executable, "-m", "kestrova_cli"]
        + ["serve", "--port", str(port), "--log-format", "text"],
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        lines = []
        while not any(" listening " in line for line in lines):
            line = service.stderr.readline()
            assert line, "".join(lines)
            lines.append(line)
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("GET", "/healthz", headers={"X-Request-ID": "plain-1"})
        assert conn.getresponse().status == 200
        conn.close()
        service.send_signal(signal.SIGTERM)
        lines += service.stderr.readlines()
        assert service.wait(20) == 0
    finally:
        service.kill()
    stamp = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}"
    listening = stamp + r" INFO kestrova.server: listening url=http://.*\n"
    assert any(re.fullmatch(listening, line) for line in lines)
    access = [line for line in lines if "kestrova.access" in line]
    assert len(access) == 1
    assert re.fullmatch(
        stamp + r" INFO kestrova.access: access request_id=plain-1 method=GET path=/healthz "
        r"status=200 duration_ms=[\d.]+ bytes_out=15 client=127\.0\.0\.1\n",
        access[0],
    ), access
