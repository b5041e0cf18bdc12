"""POST /v1/simulate: the request path the service exists for, kept lean.

It works on the raw ASGI messages instead of a framework's request and response objects: the
Python work per request adds to every analysis, and the service's throughput depends on it.
"""

from __future__ import annotations

import re
import time
from collections.abc import Callable

import _kestrova_engine as engine
from starlette.types import Receive, Scope

from .admission import Admission
from .body import BODY_ARRIVED, BodyTimeout, BodyTooLarge, read_body
from .keys import KeyRing
from .options import ServerOptions
from .problems import problem

# status, headers, body
Answer = tuple[int, list[tuple[bytes, bytes]], bytes]

RESULT_CONTENT_TYPE = (b"content-type", b"application/json; charset=utf-8")
KEY_HEADER = b"x-kestrova-key"
VERSION_HEADER = b"x-kestrova-version"
CONTENT_TYPE_HEADER = b"content-type"
CONTENT_LENGTH_HEADER = b"content-length"
# Clients of the same minor version speak the same request; a missing header means ours.
SERVED_VERSIONS = re.compile(rb"0\.3\.[0-9]{1,6}")
SERVED_VERSIONS_TEXT = "0.3.x"


def is_json(content_type: bytes | None) -> bool:
    """application/json, with a UTF-8 charset if it names one."""
    if content_type is None:
        return False
    if content_type == b"application/json":  # what the module sends
        return True
    media_type, *params = (part.strip().lower() for part in content_type.split(b";"))
    if media_type != b"application/json":
        return False
    for param in params:
        name, _, value = param.partition(b"=")
        if name.strip() == b"charset" and value.strip().strip(b'"') not in (b"utf-8", b"utf8"):
            return False
    return True


def problem_answer(kind: str, detail: str, *, close: bool = False, **extra: object) -> Answer:
    response = problem(kind, detail, close=close, **extra)
    return response.status_code, response.raw_headers, bytes(response.body)


class SimulateEndpoint:
    def __init__(
        self,
        options: ServerOptions,
        keys: KeyRing | None,
        admission: Admission,
        draining: Callable[[], bool],
    ) -> None:
        self.options = options
        self.keys = keys
        self.admission = admission
        self.draining = draining
        self.over_limits_detail = (
            f"This service analyses scenarios of at most {options.max_variables} variables "
            f"and a horizon of at most {options.max_horizon}."
        )

    async def answer(self, scope: Scope, receive: Receive, started: float) -> Answer:
        options = self.options
        if self.draining():
            return problem_answer(
                "shutting-down", "The service is shutting down; retry elsewhere.", close=True
            )
        key = version = content_type = declared = None
        for name, value in scope["headers"]:  # the first of each, as a framework would take
            if name == KEY_HEADER:
                key = value if key is None else key
            elif name == VERSION_HEADER:
                version = value if version is None else version
            elif name == CONTENT_TYPE_HEADER:
                content_type = value if content_type is None else content_type
            elif name == CONTENT_LENGTH_HEADER:
                declared = value if declared is None else declared
        if self.keys is not None and not self.keys.accepts(key):
            return problem_answer(
                "unauthorized", "Send a valid key in the X-Kestrova-Key header.", close=True
            )
        # Refused before the body is read: the connection can serve another request only if
        # the whole body has arrived (and was passed over); otherwise it closes.
        unread = not scope.get(BODY_ARRIVED)
        if version is not None and not SERVED_VERSIONS.fullmatch(version):
            return problem_answer(
                "unsupported-version",
                f"X-Kestrova-Version {version.decode('latin-1')!r} is not served here; "
                f"this service speaks {SERVED_VERSIONS_TEXT}.",
                close=unread,
            )
        if not is_json(content_type):
            return problem_answer(
                "unsupported-media-type",
                "The body must be application/json (UTF-8).",
                close=unread,
            )
        admission = self.admission
        if admission.full():
            admission.refuse()
            return problem_answer(
                "overloaded", "Too many requests are waiting; retry shortly.", close=unread
            )
        try:
            body = await read_body(
                scope, receive, declared, options.max_body, started + options.body_timeout
            )
        except BodyTooLarge:
            return problem_answer(
                "body-too-large", f"The body is over {options.max_body} bytes.", close=True
            )
        except BodyTimeout:
            return problem_answer(
                "body-timeout",
                f"The body did not arrive within {options.body_timeout:g} s.",
                close=True,
            )
        if not admission.try_admit():
            return problem_answer("overloaded", "Too many requests are waiting; retry shortly.")
        try:
            result = await admission.run(
                body,
                started + options.deadline - time.monotonic(),
                options.max_variables,
                options.max_horizon,
            )
        except engine.Rejected as exc:
            return self._rejected(exc)
        except engine.DeadlineExceeded:
            return problem_answer(
                "deadline-exceeded",
                f"The analysis did not finish within {options.deadline:g} s.",
            )
        return 200, [RESULT_CONTENT_TYPE, (b"content-length", b"%d" % len(result))], result

    def _rejected(self, exc: engine.Rejected) -> Answer:
        if exc.kind == "over_limits":
            # The engine's text where it has one; the limits in any case.
            return problem_answer(
                "over-limits",
                exc.message or self.over_limits_detail,
                max_variables=self.options.max_variables,
                max_horizon=self.options.max_horizon,
            )
        if exc.kind == "capability":
            return problem_answer("unknown-capability", exc.message)
        if exc.line:
            return problem_answer("malformed-request", str(exc), line=exc.line, column=exc.column)
        return problem_answer("malformed-request", str(exc))
