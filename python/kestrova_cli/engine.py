"""Access to the analysis engine (`_kestrova_engine`), with its failures as command-line errors."""

from __future__ import annotations

from types import ModuleType
from typing import Any

from .errors import CliError
from .scenario_file import ScenarioText


def load_engine() -> ModuleType:
    try:
        import _kestrova_engine
    except ImportError as exc:
        raise CliError(f"cannot load the kestrova analysis engine: {exc}") from None
    return _kestrova_engine


def unreadable(source: ScenarioText, fallback: str = "the document does not read") -> CliError:
    """The error for a document the engine does not take: its error diagnostics, each with
    its place, or `fallback` when there are none."""
    from .diagnostics import render_diagnostics

    engine = load_engine()
    diagnostics = engine.diagnose(source.text)
    if not any(d["severity"] == "error" for d in diagnostics):
        return CliError(f"{source.display_name}: {fallback}")
    # The errors with the notes that explain them (a spelling's case), not the mode note.
    shown = [d for d in diagnostics if d["severity"] == "error" or d["code"] == "enum-case"]
    return CliError(render_diagnostics(source, shown, None).rstrip("\n"), prefixed=False)


def compile_scenario(source: ScenarioText) -> Any:
    """The compiled scenario, within the caps of local execution (as `kestrova.simulate_local`)."""
    engine = load_engine()
    try:
        return engine.CompiledScenario(
            source.text,
            max_variables=engine.LOCAL_MAX_VARIABLES,
            max_horizon=engine.LOCAL_MAX_HORIZON,
        )
    except ValueError as exc:
        raise unreadable(source, str(exc)) from None
    except engine.Rejected as exc:
        raise unreadable(source, exc.message or "over the limits of local analysis") from None
