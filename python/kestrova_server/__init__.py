"""`kestrova serve`: the hosted evaluation service for a team's own machines.

Needs the optional extra `kestrova[server]` (Starlette, uvicorn, prometheus-client). Importing
this package itself loads none of them: `serve.main` does.

A request's way through the package:
- `protocol`: the HTTP connection (uvicorn's, with guards on heads). A POST /v1/simulate whose
  body came with its head is answered from here directly; everything else goes to the app.
- `access`: request ids, metrics and the access-log line of every request, on both ways.
- `simulate`: POST /v1/simulate itself: the checks on the head, the body, the analysis.
- `admission`: the bounded queue in front of the engine's analysis threads.
- `app`: the framework's routes (the operational endpoints, and /v1/simulate's other cases).
Around them: `options`, `keys`, `problems`, `metrics`, `logs`, `body`, `serve` (the process and
its workers) and `command` (the command line).
"""
