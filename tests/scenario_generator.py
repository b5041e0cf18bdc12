"""Random scenario documents within the local caps, for comparing entries of the engine.

Seeded, so a failure names the scenario that shows it. The mix covers every calculation mode,
scenarios the pipeline rejects, negative costs, text-valued effects, preconditions and
transitions, and goals that hold from the start."""

import random

_OPS = ["add", "set", "multiply", "decrement", "affine"]
_COMPARE = [">", "<", ">=", "<=", "=="]
_OPERATORS = ["eq", "gt", "lt", "gte", "lte"]


def _variable(rng):
    lo = rng.choice([0, 0, -5, 1])
    span = rng.choice([3, 5, 10, 20, 60])
    step = rng.choice([1, 1, 0.5, 2])
    definition = {
        "type": rng.choice(["int", "float"]),
        "initial": rng.choice([lo, lo + step, lo + span // 2]),
        "min": lo,
        "max": lo + span,
        "discretization": step,
    }
    roll = rng.random()
    if roll < 0.05:
        definition["max"] = lo  # rejected: min not below max
    elif roll < 0.1:
        del definition["max"]  # counts 100 in the score
    return definition


def _effect(rng, names):
    value = rng.choice(names) if rng.random() < 0.15 else rng.choice([1, 2, 0.5, 3, -1])
    return {"op": rng.choice(_OPS), "value": value}


def _condition(rng, names):
    return f"{rng.choice(names)} {rng.choice(_COMPARE)} {rng.choice([0, 1, 2, 5])}"


def generate_document(seed):
    """One scenario document (a dict)."""
    rng = random.Random(seed)
    names = [f"v{i}" for i in range(rng.randint(1, 5))]
    resources = {
        f"r{i}": {"initial": rng.choice([5, 10, 20, 40]), "min": 0}
        for i in range(rng.randint(0, 2))
    }
    actions = []
    for i in range(rng.randint(1, 4)):
        cost = {name: rng.choice([0, 1, 1, 2, 3, 5]) for name in resources}
        if cost and rng.random() < 0.05:
            cost[next(iter(cost))] = -1
        action = {
            "name": f"a{i}",
            "cost": cost,
            "effects": {
                name: _effect(rng, names)
                for name in rng.sample(names, rng.randint(1, len(names)))
            },
        }
        if rng.random() < 0.4:
            action["preconditions"] = [_condition(rng, names)]
        actions.append(action)
    transitions = []
    if rng.random() < 0.3:
        transitions.append(
            {
                "name": "drift",
                "type": "recurring",
                "priority": 1,
                "condition": _condition(rng, names),
                "effects": {rng.choice(names): _effect(rng, names)},
            }
        )
    constraints = []
    for _ in range(rng.randint(0, 2)):
        constraints.append(
            {
                "type": rng.choice(["threshold", "non_negative"]),
                "mode": rng.choice(["hard", "soft"]),
                "variable": rng.choice(names),
                "operator": rng.choice(_OPERATORS),
                "value": rng.choice([0, 1, 3, 8]),
            }
        )
    goal = [
        {
            "variable": rng.choice(names),
            "operator": rng.choice(_OPERATORS),
            "value": rng.choice([0, 2, 5]),
        }
        for _ in range(rng.randint(0, 2))
    ]
    return {
        "version": "1.0",
        "metadata": {"name": f"generated {seed}"},
        "time": {"type": "discrete", "horizon": rng.randint(0, 12)},
        "resources": resources,
        "variables": {name: _variable(rng) for name in names},
        "actions": actions,
        "transitions": transitions,
        "constraints": constraints,
        "goal": {"type": "threshold", "conditions": goal},
    }


def generate_budget(seed):
    """A budget for the scenario of the same seed: absent, or a finite number of any sign."""
    rng = random.Random(seed * 7919 + 1)
    return rng.choice([None, None, 0.0, -2.0, 1.5, 4.0, 10.0, 37.25, 1000.0])


def hybrid_document():
    """A scenario whose complexity score is exactly 5000: 1.6 x (5 x 5 x 25) x 5."""
    document = generate_document(0)
    document["time"]["horizon"] = 5
    document["variables"] = {
        name: {"type": "int", "initial": 0, "min": 0, "max": span, "discretization": 1}
        for name, span in (("v0", 5), ("v1", 5), ("v2", 25))
    }
    for action in document["actions"]:
        action["effects"] = {"v0": {"op": "add", "value": 1}}
        action.pop("preconditions", None)
    document["transitions"] = []
    return document
