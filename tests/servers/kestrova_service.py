"""`kestrova serve` in a process of its own, on a free loopback port, for the service tests.

The service runs under `timeout`, and gets SIGTERM when the test process ends, so it ends by
itself (with its workers) should a test never stop it. Its log lines (JSON on stderr) are collected as they come.
"""

import hashlib
import http.client
import json
import os
import select
import signal
import subprocess
import sys
import threading
import time

from servers.client_env import CLIENT_ENV_VARS


def server_extra_available():
    try:
        import prometheus_client  # noqa: F401
        import starlette  # noqa: F401
        import uvicorn  # noqa: F401
    except ImportError:
        return False
    return True


def key_digest(key):
    return hashlib.sha256(key.encode()).hexdigest()


def write_keys_file(path, *keys):
    """Writes the digests of `keys` the way sha256sum prints them, replacing the file at once."""
    temporary = f"{path}.new"
    with open(temporary, "w", encoding="ascii") as out:
        out.write("# accepted keys\n")
        out.writelines(f"{key_digest(key)}  -\n" for key in keys)
    os.replace(temporary, path)


def read_answer(sock):
    """One answer with a Content-Length body, from a kept-alive connection."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = next(
        int(line.split(b":")[1])
        for line in head.lower().split(b"\r\n")
        if line.startswith(b"content-length:")
    )
    while len(body) < length:
        body += sock.recv(65536)
    return head + b"\r\n\r\n" + body


class Service:
    def __init__(self, *args, env=None, lifetime=120):
        merged = {k: v for k, v in os.environ.items() if k not in CLIENT_ENV_VARS}
        merged.pop("PROMETHEUS_MULTIPROC_DIR", None)
        merged.update(env or {})
        command = [sys.executable, "-m", "kestrova_cli", "serve", "--port", "0", *args]
        self.proc = subprocess.Popen(
            # SIGTERM when the test process ends, however it ends (passed on by `timeout`).
            ["setpriv", "--pdeathsig", "TERM", "timeout", str(lifetime), *command],
            env=merged,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
        self.lines = []
        self.port = self._wait_listening()
        self.scheme = "https" if "--tls-cert" in args else "http"
        self._reader = threading.Thread(target=self._collect, daemon=True)
        self._reader.start()

    def _wait_listening(self):
        end = time.monotonic() + 20
        while time.monotonic() < end:
            ready, _, _ = select.select([self.proc.stderr], [], [], 0.2)
            if not ready:
                if self.proc.poll() is not None:
                    break
                continue
            raw = self.proc.stderr.readline()
            if not raw:
                break
            self.lines.append(raw.decode(errors="replace"))
            try:
                record = json.loads(raw)
            except ValueError:
                continue
            if record.get("message") == "listening":
                return record["port"]
        self.proc.kill()
        raise RuntimeError("kestrova serve did not start:\n" + "".join(self.lines))

    def _collect(self):
        for raw in self.proc.stderr:
            self.lines.append(raw.decode(errors="replace"))

    def wait_for_log_end(self, timeout=20):
        """Once the process has ended: every line it wrote has been collected."""
        self._reader.join(timeout)

    def base_url(self, host="127.0.0.1"):
        return f"{self.scheme}://{host}:{self.port}"

    def records(self):
        records = []
        for line in list(self.lines):
            try:
                records.append(json.loads(line))
            except ValueError:
                pass
        return records

    def access_records(self):
        return [r for r in self.records() if r.get("logger") == "kestrova.access"]

    def request(self, method, path, body=None, headers=None, timeout=20):
        """One request on a fresh connection: (status, headers as a lower-case dict, body)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            answer = conn.getresponse()
            return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
        finally:
            conn.close()

    def post(self, body, content_type="application/json", **headers):
        headers = {k.replace("_", "-"): v for k, v in headers.items()}
        if content_type is not None:
            headers["Content-Type"] = content_type
        return self.request("POST", "/v1/simulate", body, headers)

    def server_pid(self):
        """The service's own process (a child of `timeout`)."""
        with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children", encoding="ascii") as f:
            return int(f.read().split()[0])

    def terminate(self, timeout=30):
        """SIGTERM, then the exit status."""
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
