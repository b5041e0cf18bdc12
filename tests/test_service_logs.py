"""Access lines: written straight for speed, they read exactly as the general JSON lines do."""

import json

import pytest
from servers.kestrova_service import server_extra_available

pytestmark = pytest.mark.skipif(not server_extra_available(), reason="needs kestrova[server]")

CLIENTS = [
    "127.0.0.1",
    "::1",
    None,
    'quote " and backslash \\',
    "tab\tnewline\ncontrol\x01",
    "non-ASCII é 漢 \U0001f600",
    "lone surrogate \udc80",
]


@pytest.mark.parametrize("client", CLIENTS)
@pytest.mark.parametrize("duration_ms", [0.0, 1.234, 2999.999, 1e-05, 123456.7])
def test_an_access_line_is_the_general_json_line(client, duration_ms):
    from kestrova_server.logs import ACCESS_LOGGER, AccessFields, access_json_line, json_line

    fields = AccessFields("trace-42", "POST", "/v1/simulate", 503, duration_ms, 1181, client)
    created = 1797163200.0419
    line = access_json_line(created, fields)
    assert line == json_line(created, "info", ACCESS_LOGGER, "access", fields._asdict())
    if "\udc80" not in (client or ""):
        assert json.loads(line)["client"] == client
