"""A session that lives through a fork, run as a process of its own.

``python forked_session.py ARGS_JSON`` with ARGS_JSON {"schema", "base_url", "via", "child",
"env"}. The session evaluates once, then the process forks, either with os.fork ("via": "fork")
or through a multiprocessing pool with the fork start method ("via": "pool"). The child does what
"child" says and leaves through normal interpreter shutdown:

  evaluate-release  evaluate on the inherited session, then release it
  evaluate-keep     evaluate on the inherited session and keep it until the interpreter ends
  keep              only keep the inherited session

After the child has ended the parent evaluates again. One JSON object goes to stdout: "before"
and "after" (the parent's results), "child" (what the child reported, with the time each of its
steps took) and "child_exit" (its exit status, or "hung" when it did not end within the limit).
"""

import json
import multiprocessing
import os
import sys
import time

import kestrova
from timed_call import timed

CHILD_LIMIT = 20.0

args = json.loads(sys.argv[1])
os.environ.update(args.get("env", {}))
session = kestrova.KestrovaSession(args["schema"], base_url=args["base_url"])


def in_child():
    report = {"pid": os.getpid()}
    if args["child"].startswith("evaluate"):
        report["inherited"] = timed(session.evaluate)
        report["new_session"] = timed(
            lambda: kestrova.simulate(args["schema"], base_url=args["base_url"])
        )
    if args["child"] == "evaluate-release":
        report["release"] = timed(release)
    return report


def release():
    global session
    del session


def wait_for_child(pid):
    end = time.monotonic() + CHILD_LIMIT
    while time.monotonic() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return "hung"


def through_fork():
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        with os.fdopen(write_end, "w") as out:
            out.write(json.dumps(in_child()))
        sys.exit(0)  # normal interpreter shutdown, the inherited session possibly still alive
    os.close(write_end)
    exit_status = wait_for_child(pid)
    with os.fdopen(read_end) as reports:
        text = reports.read()
    return (json.loads(text) if text else None), exit_status


def through_pool():
    context = multiprocessing.get_context("fork")
    with context.Pool(2) as pool:
        reports = pool.map_async(pool_task, range(4)).get(CHILD_LIMIT)
    return reports, 0


def pool_task(_):
    return in_child()


result = {"before": timed(session.evaluate)}
result["child"], result["child_exit"] = through_fork() if args["via"] == "fork" else through_pool()
result["after"] = timed(session.evaluate)
sys.stdout.write(json.dumps(result))
