"""Many analyses at once from several threads, with the interpreter lock released, give
exactly what the same calls give one after another."""

import json
from concurrent.futures import ThreadPoolExecutor

import _kestrova_engine as engine
from engine_requests import request_body
from scenario_generator import generate_budget, generate_document

THREADS = 4


def run_all(calls, threads):
    if threads == 1:
        return [call() for call in calls]
    with ThreadPoolExecutor(max_workers=threads) as pool:
        return list(pool.map(lambda call: call(), calls))


def request_calls(count):
    bodies = [
        request_body(generate_document(seed), generate_budget(seed))
        for seed in range(count)
    ]
    return [lambda body=body: engine.analyse_request(body) for body in bodies]


def test_concurrent_requests_equal_serial_ones():
    calls = request_calls(120) * 2
    assert run_all(calls, THREADS) == run_all(calls, 1)


def test_concurrent_diagnostics_equal_serial_ones():
    texts = [json.dumps(generate_document(seed), indent=1) for seed in range(60)]
    calls = [lambda text=text: engine.diagnose(text) for text in texts] * 2
    assert run_all(calls, THREADS) == run_all(calls, 1)


def test_one_compiled_scenario_shared_by_threads():
    scenarios = [
        engine.CompiledScenario(json.dumps(generate_document(seed)))
        for seed in range(20)
    ]
    budgets = [None, 0.5, 3.0, 12.0, 40.0]
    calls = [lambda s=s: s.simulate(budgets) for s in scenarios] * 3
    assert run_all(calls, THREADS) == run_all(calls, 1)


def test_scenarios_released_while_other_threads_use_them():
    # Each call keeps the compiled scenario alive on its own until it returns.
    def analyse(seed):
        return engine.CompiledScenario(json.dumps(generate_document(seed))).simulate(
            [None, 5.0]
        )

    calls = [lambda seed=seed: analyse(seed) for seed in range(40)]
    assert run_all(calls, THREADS) == run_all(calls, 1)
