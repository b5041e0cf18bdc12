"""The analysis engine for kestrova's own tools (the evaluation service and the command line).

Private: not part of the public `kestrova` API, and free to change with it. Unlike `kestrova`,
it applies only the limits it is given (the engine's own by default), and every analysis runs
with the interpreter lock released, so several threads analyse at once.
"""

from collections.abc import Sequence
from typing import Final, Literal, TypedDict

VERSION: Final[str]
"""The project version, for example "0.3.2"."""
ENGINE_MAX_VARIABLES: Final[int]
"""The engine's default limit on variables (8)."""
ENGINE_MAX_HORIZON: Final[int]
"""The engine's default limit on the horizon (24)."""
LOCAL_MAX_VARIABLES: Final[int]
"""The cap of `kestrova.simulate_local` on variables (5)."""
LOCAL_MAX_HORIZON: Final[int]
"""The cap of `kestrova.simulate_local` on the horizon (12)."""
CRITICAL_WIDTH: Final[int]
"""The largest width a step calls "critical" (5); 0 is "collapsed"."""
NARROWING_WIDTH: Final[int]
"""The largest width a step calls "narrowing" (20); wider is "safe"."""
CAPABILITIES: Final[tuple[str, ...]]
"""The capabilities a request may name: ("lite",)."""

class Rejected(Exception):
    """A request or scenario that is not analysed. str(exc) is `message` plus the reader's
    " at line L column C" suffix when the rejection has a place."""

    kind: Literal["malformed", "capability", "over_limits"]
    """"malformed": the body does not read as a request (HTTP 400);
    "capability": an unknown capability (HTTP 400);
    "over_limits": more variables or a longer horizon than the limits given (HTTP 422)."""
    message: str
    """The reader's exact text without the position suffix, or the limit message."""
    line: int
    """1-based line of the place, 0 when the rejection has none."""
    column: int
    """1-based column in bytes, as the reader counts it, 0 when none."""

class DeadlineExceeded(Exception):
    """The analysis passed its timeout; no partial result exists."""

class Cancelled(Exception):
    """The analysis stopped because its CancelToken was cancelled."""

class CancelToken:
    """A flag that stops the analyses it is given to, from any thread."""

    def __init__(self) -> None: ...
    def cancel(self) -> None: ...
    @property
    def cancelled(self) -> bool: ...

def analyse_request(
    body: bytes,
    *,
    max_variables: int = 8,
    max_horizon: int = 24,
    timeout: float | None = None,
    cancel: CancelToken | None = None,
) -> bytes:
    """Analyses a hosted request body {"budget": number|null, "capability": str, "schema": {...}},
    read strictly (no other members; a missing "budget" means null). Returns the result document as UTF-8 JSON bytes, byte
    for byte what `kestrova.simulate_local` gives within the local caps.

    Raises Rejected, DeadlineExceeded (timeout in seconds) or Cancelled."""

class Diagnostic(TypedDict):
    severity: Literal["error", "warning", "note"]
    code: str
    """A stable short name of the check, for example "unknown-member" or "never-holds"."""
    message: str
    """Without a position suffix."""
    line: int
    """1-based."""
    column: int
    """1-based, in characters (code points)."""
    offset: int
    """0-based byte offset in the UTF-8 text."""

def diagnose(text: str | bytes, *, local: bool = True) -> list[Diagnostic]:
    """Likely mistakes in a scenario document, in document order; the reader's error alone when
    the text does not read (followed by one "enum-case" note when the unknown spelling differs
    from an allowed one only in case). The reader's error is placed at the last character it
    read. With `local`, the caps of `kestrova.simulate_local` are reported as well as the
    engine's own rejections. Always ends with a note naming the calculation mode and the
    complexity score when the text reads."""

class CompiledScenario:
    """One scenario compiled once, for exact budget questions and many analyses."""

    def __init__(self, text: str | bytes, *, max_variables: int = 8, max_horizon: int = 24) -> None:
        """Raises ValueError("Invalid schema: ...") when the text does not read, Rejected
        ("over_limits") above the limits."""

    @property
    def horizon(self) -> int: ...
    @property
    def mode(self) -> Literal["Discrete", "Hybrid", "Continuous"]: ...
    @property
    def complexity_score(self) -> float: ...
    @property
    def has_negative_costs(self) -> bool:
        """True when some action cost is negative: least_costs, width and smallest_budget then
        raise ValueError, and only simulate answers."""
    def effective_budget(self, budget: float | None) -> float:
        """The budget the analysis uses when given `budget` (None: the default)."""
    def step_budget(self, budget: float | None, t: int) -> float:
        """The budget the analysis uses at step t."""
    def least_costs(self) -> list[float]:
        """The least cost of every reachable state from the start, ascending (one search)."""
    def width(self, budget: float | None, t: int) -> int:
        """The number of states open at step t with `budget`, from the least costs; equal to
        the "future_width" of a Discrete or Hybrid analysis."""
    def smallest_budget(self, width: int, t: int) -> float | None:
        """The smallest budget whose width at step t is at least `width`, exact: the width-th
        least cost divided by (1 - t/horizon), moved up to the next double when rounding would
        fall short. None when no budget gives it (width above the reachable total, or t equal
        to the horizon, where the step's budget is 0 whatever the budget)."""
    def simulate(
        self, budgets: Sequence[float | None], *, timeout: float | None = None
    ) -> list[bytes]:
        """The result document for every budget, compiled once; each byte for byte the
        document of a separate analysis."""

class RequestPool:
    """The engine's own analysis threads, for an event loop: submit request bodies, wait until
    `fileno()` is readable, then collect every analysis finished meanwhile with
    `take_finished()`. The threads never take the interpreter lock."""

    def __init__(self, threads: int, *, nice: int = 0) -> None:
        """`nice` (0 to 19) lowers the threads' scheduling priority, so that the event loop
        runs at once when it wakes while every core analyses."""
    def submit(
        self, body: bytes, *, max_variables: int = 8, max_horizon: int = 24, timeout: float
    ) -> int:
        """Queues an analysis of a request body, as `analyse_request` does it, and returns its id.
        `timeout` counts from now and includes the wait for a thread. Raises RuntimeError after
        close()."""
    def take_finished(self) -> list[tuple[int, bytes | Exception]]:
        """Every analysis finished since the last call: its id, and its result document or the
        exception `analyse_request` would raise (Rejected, DeadlineExceeded)."""
    def fileno(self) -> int:
        """A descriptor that is readable while finished analyses wait to be taken."""
    def close(self) -> None:
        """Runs the analyses still queued, then stops the threads."""
    @property
    def queued(self) -> int: ...
    @property
    def running(self) -> int: ...
    @property
    def analysis_cpu_seconds(self) -> float:
        """CPU seconds the threads have spent analysing, over the pool's life."""
