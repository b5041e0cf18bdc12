"""A password in the base URL goes out as Basic authorization but never into an error text: the
URL piece shows it as "***" and keeps the user name."""

import base64

import kestrova
import pytest
from cli_runner import run_cli
from servers import certificates
from servers.client_env import CLIENT_ENV_VARS
from servers.control import ServerProcess, free_port
from servers.scenarios import MINIMAL

pytestmark = pytest.mark.usefixtures("clean_client_env")

PASSWORD = "pa55-w0rd"
USER_INFO = f"alice:{PASSWORD}@"


@pytest.fixture(scope="module")
def tls_server(tmp_path_factory):
    if not certificates.available():
        pytest.skip("openssl is not installed")
    pki = certificates.Pki(str(tmp_path_factory.mktemp("pki")))
    # The test CA is not trusted by the client, so the handshake fails.
    with ServerProcess(default={"body": "never"}, tls=pki.server_tls("good")) as srv:
        yield srv


@pytest.fixture(scope="module")
def redirecting_server():
    with ServerProcess(default={"redirect_loop": True}) as srv:
        yield srv


def failure_text(base_url, **kwargs):
    with pytest.raises(RuntimeError) as info:
        kestrova.KestrovaSession(MINIMAL, base_url=base_url, **kwargs).evaluate()
    return str(info.value)


def with_user_info(url):
    scheme, rest = url.split("://", 1)
    return f"{scheme}://{USER_INFO}{rest}"


def test_closed_port():
    base = f"http://{USER_INFO}127.0.0.1:{free_port()}"
    text = failure_text(base)
    shown = base.replace(PASSWORD, "***") + "/v1/simulate"
    assert text.startswith(f"API Request Failed: error sending request for url ({shown}): "), text
    assert PASSWORD not in text


def test_tls_failure(tls_server):
    base = with_user_info(tls_server.base_url(host="localhost"))
    text = failure_text(base)
    shown = f"https://alice:***@localhost:{tls_server.port}/v1/simulate"
    assert text.startswith(f"API Request Failed: error sending request for url ({shown}): "), text
    assert PASSWORD not in text
    assert len(tls_server.connections()) == 2


@pytest.mark.parametrize(
    "base_url, key",
    [
        (f"http://{USER_INFO}127.0.0.1:99999", None),  # the port does not parse
        (f"ftp://{USER_INFO}127.0.0.1:1", None),  # a scheme that is not sent
        (f"http://{USER_INFO}127.0.0.1:1", "line\nfeed"),  # a key that is not a header value
    ],
    ids=["bad-port", "bad-scheme", "bad-key"],
)
def test_builder_error(base_url, key):
    text = failure_text(base_url, api_key=key)
    assert text.startswith("API Request Failed: builder error"), text
    assert PASSWORD not in text


def test_redirect_failure_still_sends_the_credentials(redirecting_server):
    base = with_user_info(redirecting_server.base_url("loop"))
    text = failure_text(base)
    shown = f"http://alice:***@127.0.0.1:{redirecting_server.port}/loop/v1/simulate"
    assert text.startswith(f"API Request Failed: error following redirect for url ({shown})"), text
    assert PASSWORD not in text
    expected = b"Basic " + base64.b64encode(f"alice:{PASSWORD}".encode())
    assert redirecting_server.requests()[0].header("authorization") == expected


def test_command_line_tool_shows_no_password(tmp_path):
    path = tmp_path / "scenario.json"
    path.write_text(MINIMAL, encoding="utf-8")
    base = f"http://{USER_INFO}127.0.0.1:{free_port()}"
    done = run_cli("evaluate", path, "--base-url", base, drop_env=CLIENT_ENV_VARS)
    assert done.returncode == 1
    assert "(http://alice:***@127.0.0.1:" in done.stderr, done.stderr
    assert PASSWORD not in done.stderr + done.stdout
