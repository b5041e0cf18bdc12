"""Request bodies for the private engine module, and a scenario that keeps it busy."""

import json

from conftest import scenario_document


def request_body(document, budget=None, capability="lite"):
    """The hosted request body for a scenario document (a dict) and a budget."""
    return json.dumps(
        {"budget": budget, "capability": capability, "schema": document}
    ).encode()


def busy_document(actions=120):
    """A scenario whose compilation expands the most states with many actions each, so an
    analysis of it takes long enough to be stopped from outside."""
    names = ["a", "b", "c"]
    return scenario_document(
        time={"type": "discrete", "horizon": 24},
        variables={
            n: {"type": "int", "initial": 0, "min": 0, "max": 400, "discretization": 1}
            for n in names
        },
        actions=[
            {
                "name": f"step{i}",
                "cost": {"energy": 1 + i % 3},
                "effects": {
                    names[i % 3]: {"op": "add", "value": 1 + i % 7},
                    names[(i + 1) % 3]: {"op": "add", "value": i % 5},
                },
            }
            for i in range(actions)
        ],
        goal={"type": "threshold", "conditions": []},
    )
