"""Error answers as problem details (RFC 9457, application/problem+json).

Every kind of failure has a type URI of its own; /openapi.json describes them all.
"""

from __future__ import annotations

import json

from starlette.responses import Response

TYPE_BASE = "urn:kestrova:problem:"

# kind: (status, title)
PROBLEMS: dict[str, tuple[int, str]] = {
    "malformed-request": (400, "The request body does not read"),
    "unknown-capability": (400, "Unknown capability"),
    "unsupported-version": (400, "Unsupported client version"),
    "unauthorized": (401, "Missing or wrong API key"),
    "not-found": (404, "No such endpoint"),
    "method-not-allowed": (405, "Method not allowed"),
    "body-timeout": (408, "The request body did not arrive in time"),
    "body-too-large": (413, "Request body too large"),
    "unsupported-media-type": (415, "Unsupported media type"),
    "over-limits": (422, "The scenario is over the service's limits"),
    "overloaded": (503, "The service is at capacity"),
    "deadline-exceeded": (503, "The analysis did not finish in time"),
    "shutting-down": (503, "The service is shutting down"),
}

RETRY_AFTER_SECONDS = "1"


def problem(kind: str, detail: str, *, close: bool = False, **extra: object) -> Response:
    """The answer for a failure of `kind`. `close` ends the connection after it (for a request
    whose body is left unread)."""
    status, title = PROBLEMS[kind]
    body = {"type": TYPE_BASE + kind, "title": title, "status": status, "detail": detail, **extra}
    headers = {}
    if status == 503:
        headers["retry-after"] = RETRY_AFTER_SECONDS
    if status == 401:
        headers["www-authenticate"] = 'X-Kestrova-Key realm="kestrova"'
    if close:
        headers["connection"] = "close"
    return Response(
        json.dumps(body, ensure_ascii=False).encode(),
        status_code=status,
        headers=headers,
        media_type="application/problem+json",
    )
