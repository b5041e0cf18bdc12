"""POST /v1/simulate: the request path the service exists for, kept lean.

It works on the raw ASGI messages instead of a framework's request and response objects: the
Python work per request adds to every analysis, and the service's throughput depends on it.
"""

from __future__ import annotations

import asyncio
import logging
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
# What the server framework answers to a failure of its own.
INTERNAL_ERROR: Answer = (
    500,
    [
        (b"content-type", b"text/plain; charset=utf-8"),
        (b"content-length", b"21"),
        (b"connection", b"close"),
    ],
    b"Internal Server Error",
)

log = logging.getLogger("kestrova.server")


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


def overloaded(*, close: bool = False) -> Answer:
    return problem_answer(
        "overloaded", "Too many requests are waiting; retry shortly.", close=close
    )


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
        """The answer to a request whose body may still be arriving."""
        body_arrived = bool(scope.get(BODY_ARRIVED))
        refused, declared = self._refusal(scope["headers"], body_arrived)
        if refused is not None:
            return refused
        options = self.options
        try:
            body = await read_body(
                scope, receive, declared, options.max_body, started + options.body_timeout
            )
        except BodyTooLarge:
            return self._body_too_large()
        except BodyTimeout:
            return problem_answer(
                "body-timeout",
                f"The body did not arrive within {options.body_timeout:g} s.",
                close=True,
            )
        future: asyncio.Future[Answer] = asyncio.get_running_loop().create_future()

        def settle(answer: Answer) -> None:
            if not future.done():  # the request was cancelled meanwhile
                future.set_result(answer)

        self.analyse(body, started, settle)
        return await future

    def answer_whole(
        self,
        headers: list[tuple[bytes, bytes]],
        body: bytes,
        started: float,
        answered: Callable[[Answer], None],
    ) -> None:
        """The answer to a request whose whole body has arrived, given to `answered` once known
        (at once, or when its analysis ends)."""
        refused, _ = self._refusal(headers, True)
        if refused is not None:
            answered(refused)
        elif len(body) > self.options.max_body:
            answered(self._body_too_large())
        else:
            self.analyse(body, started, answered)

    def _refusal(
        self, headers: list[tuple[bytes, bytes]], body_arrived: bool
    ) -> tuple[Answer | None, bytes | None]:
        """The answer to a request refused on its head alone (or None), and its declared body
        length. Unless the whole body has arrived (and is passed over), the refusal closes
        the connection: it cannot serve another request."""
        if self.draining():
            refused = problem_answer(
                "shutting-down", "The service is shutting down; retry elsewhere.", close=True
            )
            return refused, None
        key = version = content_type = declared = None
        for name, value in headers:  # the first of each, as a framework would take
            if name == KEY_HEADER:
                key = value if key is None else key
            elif name == VERSION_HEADER:
                version = value if version is None else version
            elif name == CONTENT_TYPE_HEADER:
                content_type = value if content_type is None else content_type
            elif name == CONTENT_LENGTH_HEADER:
                declared = value if declared is None else declared
        if self.keys is not None and not self.keys.accepts(key):
            refused = problem_answer(
                "unauthorized", "Send a valid key in the X-Kestrova-Key header.", close=True
            )
            return refused, declared
        unread = not body_arrived
        if version is not None and not SERVED_VERSIONS.fullmatch(version):
            refused = problem_answer(
                "unsupported-version",
                f"X-Kestrova-Version {version.decode('latin-1')!r} is not served here; "
                f"this service speaks {SERVED_VERSIONS_TEXT}.",
                close=unread,
            )
            return refused, declared
        if not is_json(content_type):
            refused = problem_answer(
                "unsupported-media-type",
                "The body must be application/json (UTF-8).",
                close=unread,
            )
            return refused, declared
        if self.admission.full():
            self.admission.refuse()
            return overloaded(close=unread), declared
        return None, declared

    def _body_too_large(self) -> Answer:
        return problem_answer(
            "body-too-large", f"The body is over {self.options.max_body} bytes.", close=True
        )

    def analyse(self, body: bytes, started: float, answered: Callable[[Answer], None]) -> None:
        """Admits the analysis of `body` (or refuses it) and gives its answer to `answered`."""
        admission = self.admission
        if not admission.try_admit():
            answered(overloaded())
            return
        options = self.options
        try:
            admission.submit(
                body,
                started + options.deadline - time.monotonic(),
                options.max_variables,
                options.max_horizon,
                lambda result: answered(self._answer_of(result)),
            )
        except Exception:
            log.exception("an analysis could not start")
            answered(INTERNAL_ERROR)

    def _answer_of(self, result: bytes | BaseException) -> Answer:
        if isinstance(result, bytes):
            return 200, [RESULT_CONTENT_TYPE, (b"content-length", b"%d" % len(result))], result
        if isinstance(result, engine.Rejected):
            return self._rejected(result)
        if isinstance(result, engine.DeadlineExceeded):
            return problem_answer(
                "deadline-exceeded",
                f"The analysis did not finish within {self.options.deadline:g} s.",
            )
        log.error("an analysis failed", exc_info=result)
        return INTERNAL_ERROR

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
