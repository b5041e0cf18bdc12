"""Runs schemathesis against a fresh `kestrova serve`, from the service's own OpenAPI document."""

import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests"))

from servers.kestrova_service import Service  # noqa: E402


def main():
    examples = os.environ.get("FUZZ_EXAMPLES", "300")
    env = dict(os.environ, SCHEMATHESIS_HOOKS="schemathesis_checks")
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(HERE), env.get("PYTHONPATH")]))
    with Service("--max-body", "65536", "--workers", "2", lifetime=3600) as service:
        command = [
            os.path.join(os.path.dirname(sys.executable), "schemathesis"),
            "run",
            service.base_url() + "/openapi.json",
            "--checks",
            "no_server_error_but_503,status_code_conformance,content_type_conformance",
            "--max-examples",
            examples,
            "--mode",
            "all",
            "--no-color",
        ]
        return subprocess.run(command, env=env, check=False).returncode


if __name__ == "__main__":
    sys.exit(main())
