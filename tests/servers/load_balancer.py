"""A real nginx on a free loopback port in front of several upstream services."""

import os
import shutil
import subprocess
import tempfile

from servers.control import free_port
from servers.forward_proxy import wait_listening

# The analysis is a pure function of the request, so a POST may be sent again: nginx moves a
# request that meets a refused or broken connection, or a draining instance's 503, to the next
# instance.
CONFIG = """{user}
worker_processes 1;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 512; }}
http {{
    access_log {dir}/access.log;
    client_body_temp_path {dir}/body;
    proxy_temp_path {dir}/proxy;
    fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;
    upstream kestrova {{
{servers}
        keepalive 16;
    }}
    server {{
        listen 127.0.0.1:{port};
        location / {{
            proxy_pass http://kestrova;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header X-Forwarded-For $remote_addr;
            proxy_next_upstream error timeout http_503 non_idempotent;
            proxy_next_upstream_tries 3;
            proxy_connect_timeout 1s;
            proxy_read_timeout 10s;
        }}
    }}
}}
"""


def available():
    return shutil.which("nginx") is not None or os.path.exists("/usr/sbin/nginx")


class LoadBalancer:
    def __init__(self, upstream_ports, lifetime=120):
        self._dir = tempfile.TemporaryDirectory(prefix="kestrova-nginx-")
        self.port = free_port()
        servers = "\n".join(f"        server 127.0.0.1:{p} max_fails=0;" for p in upstream_ports)
        config = os.path.join(self._dir.name, "nginx.conf")
        with open(config, "w", encoding="ascii") as out:
            out.write(
                CONFIG.format(
                    user="user root;" if os.geteuid() == 0 else "",
                    dir=self._dir.name,
                    servers=servers,
                    port=self.port,
                )
            )
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self._proc = subprocess.Popen(
            [
                "setpriv",
                "--pdeathsig",
                "TERM",
                "timeout",
                str(lifetime),
                nginx,
                "-c",
                config,
                "-p",
                self._dir.name,
                "-e",
                os.path.join(self._dir.name, "error.log"),
            ],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        if not wait_listening(self._proc, self.port):
            self.stop()
            raise RuntimeError("nginx did not start")

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def error_log(self):
        with open(os.path.join(self._dir.name, "error.log"), encoding="utf-8") as log:
            return log.read()

    def stop(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(10)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        self._dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
