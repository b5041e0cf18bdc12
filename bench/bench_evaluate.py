"""Hosted evaluation round trip against a keep-alive loopback server, side by side with Python's
http.client sending the same request over a kept-alive connection. The server runs in a child
process (evaluate keeps the interpreter lock while it waits) and answers every request with
200 and a 1 KB body. Prints the median time per round trip of each and their ratio, measured in
interleaved rounds; run with the built module on PYTHONPATH (or the installed one)."""

import http.client
import importlib.metadata
import json
import math
import os
import statistics
import subprocess
import sys
import time

import kestrova

VERSION = importlib.metadata.version("kestrova")

SCENARIO = json.dumps(
    {
        "version": "1.0",
        "metadata": {"name": "bench"},
        "time": {"type": "discrete", "horizon": 3},
        "resources": {"cash": {"initial": 10, "min": 0}},
        "variables": {
            "x": {"type": "int", "initial": 0, "min": 0, "max": 5, "discretization": 1}
        },
        "actions": [
            {"name": "inc", "cost": {"cash": 1}, "effects": {"x": {"op": "add", "value": 1}}}
        ],
        "transitions": [],
        "constraints": [],
        "goal": {
            "type": "threshold",
            "conditions": [{"variable": "x", "operator": "gte", "value": 3}],
        },
    }
)

# A keep-alive server: one thread per connection, the same 1 KB answer to every request. It
# prints its port, and ends when its stdin closes or after two minutes, whichever comes first.
SERVER = r"""
import socket, sys, threading, time
BODY = b"r" * 1024
ANSWER = (b"HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: 1024\r\n\r\n"
          + BODY)

def serve(conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buffer = b""
    with conn:
        while True:
            end = buffer.find(b"\r\n\r\n")
            if end < 0:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                buffer += chunk
                continue
            head = buffer[:end].lower()
            length = 0
            at = head.find(b"\r\ncontent-length:")
            if at >= 0:
                length = int(head[at + 17:].split(b"\r\n", 1)[0])
            while len(buffer) < end + 4 + length:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                buffer += chunk
            buffer = buffer[end + 4 + length:]
            conn.sendall(ANSWER)

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
listener.settimeout(0.2)
print(listener.getsockname()[1], flush=True)
stop = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
deadline = time.monotonic() + 120
while not stop.is_set() and time.monotonic() < deadline:
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        continue
    conn.settimeout(10)
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
"""


def http_client_call(connection, budget):
    # The same document and headers as evaluate sends; the scenario is re-encoded every call
    # as evaluate does.
    document = json.dumps(
        {
            "budget": budget if math.isfinite(budget) else None,
            "capability": "lite",
            "schema": json.loads(SCENARIO),
        },
        separators=(",", ":"),
        sort_keys=True,
    )
    connection.request(
        "POST",
        "/v1/simulate",
        body=document.encode(),
        headers={
            "content-type": "application/json",
            "x-kestrova-version": VERSION,
            "x-kestrova-key": "bench",
            "accept": "*/*",
        },
    )
    response = connection.getresponse()
    if response.status != 200:
        raise RuntimeError(f"status {response.status}")
    return response.read().decode("utf-8")


def interleaved_medians(calls, rounds, number):
    """Times `number` calls of each entry of `calls` per round, the order alternating from round
    to round so that both see the same machine load. Returns per name the median time per call,
    and the median of the per-round ratios of the first to the second."""
    (first, first_call), (second, second_call) = calls.items()
    samples = {first: [], second: []}
    ratios = []
    for round_ in range(rounds):
        order = [(first, first_call), (second, second_call)]
        if round_ % 2:
            order.reverse()
        times = {}
        for name, call in order:
            start = time.perf_counter()
            for _ in range(number):
                call()
            times[name] = (time.perf_counter() - start) / number
            samples[name].append(times[name])
        ratios.append(times[first] / times[second])
    medians = {name: statistics.median(values) for name, values in samples.items()}
    return medians, statistics.median(ratios)


def main():
    server = subprocess.Popen(
        [sys.executable, "-c", SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
    )
    try:
        port = int(server.stdout.readline())
        session = kestrova.KestrovaSession(
            SCENARIO, api_key="bench", base_url=f"http://127.0.0.1:{port}"
        )
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        calls = {
            "evaluate": lambda: session.evaluate(40.0),
            "http.client": lambda: http_client_call(connection, 40.0),
        }
        assert calls["evaluate"]() == calls["http.client"]() == "r" * 1024
        # Warm-up: connections, allocator and caches settle before anything is timed.
        for _ in range(200):
            for call in calls.values():
                call()

        rounds, number = 61, 50
        medians, round_ratio = interleaved_medians(calls, rounds, number)
        connection.close()

        ours, theirs = medians["evaluate"], medians["http.client"]
        print(
            "hosted evaluate round trip, keep-alive loopback, 1 KB answer "
            f"({rounds} interleaved rounds x {number} calls; "
            f"load average {os.getloadavg()[0]:.2f})"
        )
        print(f"  evaluate     median {ours * 1e6:8.1f} us")
        print(f"  http.client  median {theirs * 1e6:8.1f} us")
        print(
            f"  ratio evaluate/http.client: of medians {ours / theirs:.3f}, "
            f"median per round {round_ratio:.3f} (target <= 0.8)"
        )
    finally:
        server.stdin.close()
        server.wait(timeout=10)


if __name__ == "__main__":
    main()
