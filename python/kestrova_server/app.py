"""The service's routes: /v1/simulate and the operational endpoints beside it."""

from __future__ import annotations

import json
import re
from dataclasses import dataclass
from importlib import resources

import _kestrova_engine as engine
from starlette.applications import Starlette
from starlette.exceptions import HTTPException
from starlette.requests import Request
from starlette.responses import Response
from starlette.routing import Route

from .access import RequestContext
from .admission import Admission, QueueExpired
from .body import BodyTimeout, BodyTooLarge, read_body
from .keys import KeyRing
from .metrics import Metrics
from .options import ServerOptions
from .problems import problem

RESULT_MEDIA_TYPE = "application/json; charset=utf-8"
KEY_HEADER = b"x-kestrova-key"
VERSION_HEADER = "x-kestrova-version"
# Clients of the same minor version speak the same request; a missing header means ours.
_SERVED_VERSIONS = re.compile(r"0\.3\.[0-9]{1,6}")
_SERVED_VERSIONS_TEXT = "0.3.x"


@dataclass
class ServiceState:
    """What the serving process changes while the app runs."""

    draining: bool = False


def _raw_header(request: Request, name: bytes) -> bytes | None:
    headers: list[tuple[bytes, bytes]] = request.scope["headers"]
    for key, value in headers:
        if key == name:
            return value
    return None


def _is_json(content_type: str | None) -> bool:
    if content_type is None:
        return False
    media_type, *params = (part.strip().lower() for part in content_type.split(";"))
    if media_type != "application/json":
        return False
    for param in params:
        name, _, value = param.partition("=")
        if name.strip() == "charset" and value.strip().strip('"') not in ("utf-8", "utf8"):
            return False
    return True


def build_app(
    options: ServerOptions, keys: KeyRing | None, state: ServiceState
) -> tuple[RequestContext, Admission]:
    """The ASGI application, with its admission pool (closed by the caller after serving)."""
    metrics = Metrics()
    admission = Admission(options.analysis_threads, options.queue_size, metrics)
    openapi = resources.files(__package__).joinpath("openapi.json").read_bytes()
    info = json.dumps(
        {
            "version": engine.VERSION,
            "api_versions": _SERVED_VERSIONS_TEXT,
            "capabilities": list(engine.CAPABILITIES),
            "limits": {
                "max_variables": options.max_variables,
                "max_horizon": options.max_horizon,
                "max_body": options.max_body,
                "deadline_seconds": options.deadline,
            },
            "keys_required": keys is not None,
        }
    ).encode()

    over_limits_detail = (
        f"This service analyses scenarios of at most {options.max_variables} variables "
        f"and a horizon of at most {options.max_horizon}."
    )

    def analyse(body: bytes, seconds_left: float) -> bytes:
        return engine.analyse_request(
            body,
            max_variables=options.max_variables,
            max_horizon=options.max_horizon,
            timeout=seconds_left,
        )

    async def simulate(request: Request) -> Response:
        if state.draining:
            return problem(
                "shutting-down", "The service is shutting down; retry elsewhere.", close=True
            )
        if keys is not None and not keys.accepts(_raw_header(request, KEY_HEADER)):
            return problem(
                "unauthorized", "Send a valid key in the X-Kestrova-Key header.", close=True
            )
        version = request.headers.get(VERSION_HEADER)
        if version is not None and not _SERVED_VERSIONS.fullmatch(version):
            return problem(
                "unsupported-version",
                f"X-Kestrova-Version {version!r} is not served here; "
                f"this service speaks {_SERVED_VERSIONS_TEXT}.",
                close=True,
            )
        if not _is_json(request.headers.get("content-type")):
            return problem(
                "unsupported-media-type", "The body must be application/json (UTF-8).", close=True
            )
        if admission.full():
            # Refused before its body is read; the connection closes, as the body stays unread.
            admission.refuse()
            return problem(
                "overloaded", "Too many requests are waiting; retry shortly.", close=True
            )
        started = request.scope["state"]["started"]
        try:
            body = await read_body(request, options.max_body, started + options.body_timeout)
        except BodyTooLarge:
            return problem(
                "body-too-large", f"The body is over {options.max_body} bytes.", close=True
            )
        except BodyTimeout:
            return problem(
                "body-timeout",
                f"The body did not arrive within {options.body_timeout:g} s.",
                close=True,
            )
        if not admission.try_admit():
            return problem("overloaded", "Too many requests are waiting; retry shortly.")
        try:
            result = await admission.run(
                lambda left: analyse(body, left), started + options.deadline
            )
        except engine.Rejected as exc:
            if exc.kind == "over_limits":
                # The engine's text where it has one; the limits in any case.
                return problem(
                    "over-limits",
                    exc.message or over_limits_detail,
                    max_variables=options.max_variables,
                    max_horizon=options.max_horizon,
                )
            if exc.kind == "capability":
                return problem("unknown-capability", exc.message)
            if exc.line:
                return problem("malformed-request", str(exc), line=exc.line, column=exc.column)
            return problem("malformed-request", str(exc))
        except (engine.DeadlineExceeded, QueueExpired):
            return problem(
                "deadline-exceeded",
                f"The analysis did not finish within {options.deadline:g} s.",
            )
        except engine.Cancelled:
            return problem("shutting-down", "The service is shutting down; retry elsewhere.")
        return Response(result, media_type=RESULT_MEDIA_TYPE)

    async def healthz(request: Request) -> Response:
        return Response(b'{"status":"ok"}', media_type="application/json")

    async def readyz(request: Request) -> Response:
        if state.draining:
            return Response(b'{"status":"draining"}', 503, media_type="application/json")
        return Response(b'{"status":"ready"}', media_type="application/json")

    async def v1_info(request: Request) -> Response:
        return Response(info, media_type="application/json")

    async def openapi_json(request: Request) -> Response:
        return Response(openapi, media_type="application/json")

    async def metrics_text(request: Request) -> Response:
        body, content_type = Metrics.exposition()
        return Response(body, headers={"content-type": content_type})

    async def http_error(request: Request, exc: Exception) -> Response:
        if isinstance(exc, HTTPException) and exc.status_code == 405:
            allowed = exc.headers.get("Allow", "") if exc.headers else ""
            response = problem("method-not-allowed", f"Use {allowed or 'another method'}.")
            if allowed:
                response.headers["allow"] = allowed
            return response
        return problem("not-found", f"No endpoint at {request.url.path}.")

    app = Starlette(
        routes=[
            Route("/v1/simulate", simulate, methods=["POST"]),
            Route("/v1/info", v1_info, methods=["GET"]),
            Route("/healthz", healthz, methods=["GET"]),
            Route("/readyz", readyz, methods=["GET"]),
            Route("/metrics", metrics_text, methods=["GET"]),
            Route("/openapi.json", openapi_json, methods=["GET"]),
        ],
        exception_handlers={HTTPException: http_error},
    )
    return RequestContext(app, metrics, engine.VERSION), admission
