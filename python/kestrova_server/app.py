"""The service's routes: /v1/simulate and the operational endpoints beside it."""

from __future__ import annotations

import json
import time
from dataclasses import dataclass
from importlib import resources

import _kestrova_engine as engine
from starlette.applications import Starlette
from starlette.exceptions import HTTPException
from starlette.requests import Request
from starlette.responses import Response
from starlette.routing import Route

from .access import RequestContext
from .admission import Admission
from .keys import KeyRing
from .logs import AccessLog
from .metrics import Metrics
from .options import ServerOptions
from .problems import problem
from .simulate import SERVED_VERSIONS_TEXT, SimulateEndpoint


@dataclass
class ServiceState:
    """What the serving process changes while the app runs."""

    draining: bool = False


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
            "api_versions": SERVED_VERSIONS_TEXT,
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

    endpoint = SimulateEndpoint(options, keys, admission, lambda: state.draining)

    async def simulate(request: Request) -> Response:
        # POST /v1/simulate normally never gets here: RequestContext sends it to the endpoint
        # directly. The route stays so that other methods get 405 with Allow.
        status, headers, body = await endpoint.answer(
            request.scope, request.receive, time.monotonic()
        )
        response = Response(body, status)
        response.raw_headers = headers
        return response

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
    access_log = AccessLog(options.log_format)
    return RequestContext(app, endpoint, metrics, access_log, engine.VERSION), admission
