"""A session that exists when the process forks: the child gets a client of its own, the parent
keeps its connections, and neither hangs."""

import json
import pathlib
import subprocess
import sys

import pytest
from servers import certificates
from servers.client_process import child_env
from servers.control import ServerProcess
from servers.scenarios import MINIMAL

SCRIPT = pathlib.Path(__file__).parent / "servers" / "forked_session.py"
CALL_LIMIT = 3.5


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    if not certificates.available():
        pytest.skip("openssl is not installed")
    return certificates.Pki(str(tmp_path_factory.mktemp("pki")))


def run_forked(server, via, child, env=None):
    args = {"schema": MINIMAL, "base_url": server.base_url(), "via": via, "child": child}
    done = subprocess.run(
        [sys.executable, str(SCRIPT), json.dumps(args)],
        env=child_env(env),
        capture_output=True,
        timeout=60,
    )
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return json.loads(done.stdout)


def check_parent(result, server):
    """Both parent calls succeed on one connection: nothing in a child touched it."""
    assert result["before"].get("ok") == "fine", result
    assert result["after"].get("ok") == "fine", result
    requests = server.requests()
    assert requests[0].conn == requests[-1].conn, [r.conn for r in requests]
    return requests[0].conn


def check_child_evaluated(report, parent_conn, server):
    for step in ("inherited", "new_session"):
        assert report[step].get("ok") == "fine", report
        assert report[step]["elapsed"] < CALL_LIMIT, report
    child_conns = {r.conn for r in server.requests()} - {parent_conn}
    assert child_conns, "the child sent on the parent's connection"


@pytest.mark.parametrize("scheme", ["http", "https"])
@pytest.mark.parametrize("child", ["evaluate-release", "evaluate-keep", "keep"])
def test_fork_after_evaluate(pki, scheme, child):
    tls = pki.server_tls("good") if scheme == "https" else None
    env = {"SSL_CERT_FILE": pki.ca} if tls else {}
    with ServerProcess(default={"body": "fine"}, tls=tls) as server:
        result = run_forked(server, "fork", child, env)
        assert result["child_exit"] == 0, result
        parent_conn = check_parent(result, server)
        report = result["child"]
        if child == "keep":
            assert len(server.requests()) == 2
        else:
            check_child_evaluated(report, parent_conn, server)
            assert len(server.requests()) == 4
        if child == "evaluate-release":
            assert report["release"]["elapsed"] < 0.1, report
        if tls:
            # A close_notify from a child would have ended the parent's TLS connection.
            assert len(server.connections()) == (1 if child == "keep" else 3)


def test_multiprocessing_pool_with_fork_context():
    with ServerProcess(default={"body": "fine"}) as server:
        result = run_forked(server, "pool", "evaluate-keep")
        parent_conn = check_parent(result, server)
        assert len(result["child"]) == 4
        for report in result["child"]:
            check_child_evaluated(report, parent_conn, server)
        workers = {report["pid"] for report in result["child"]}
        parent_requests = [r for r in server.requests() if r.conn == parent_conn]
        assert len(parent_requests) == 2
        assert len(server.requests()) == 2 + 2 * 4
        assert len(workers) <= 2
