"""`kestrova serve`: the hosted evaluation service for a team's own machines.

Needs the optional extra `kestrova[server]` (Starlette, uvicorn, prometheus-client). Importing
this package itself loads none of them: `serve.main` does.
"""
