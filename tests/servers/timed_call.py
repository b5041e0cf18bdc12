"""The outcome of one call as child processes report it: {"ok": result} or {"exc": type name,
"msg": text}, with "elapsed" in seconds around the call. Kept free of other imports so any test
process can use it."""

import time


def timed(run):
    start = time.monotonic()
    try:
        out = {"ok": run()}
    except BaseException as exc:
        out = {"exc": type(exc).__name__, "msg": str(exc)}
    out["elapsed"] = time.monotonic() - start
    return out
