"""schemathesis hook (SCHEMATHESIS_HOOKS): the service's rule for server errors."""

import schemathesis


@schemathesis.check
def no_server_error_but_503(ctx, response, case):
    """503 is the service's answer to a full queue, a passed deadline and a shutdown; any other
    5xx is a fault."""
    if response.status_code >= 500 and response.status_code != 503:
        raise AssertionError(f"server error {response.status_code}: {response.text[:300]}")
    if response.status_code >= 400 and case.path != "/readyz":
        problem = response.json()
        if not str(problem.get("type", "")).startswith("urn:kestrova:problem:"):
            raise AssertionError(f"not a problem document: {response.text[:300]}")
