"""Help texts shared by the commands: what the statuses mean, exit codes, examples."""

from __future__ import annotations

import argparse

# Written out so that help needs no native module; a test holds it to the engine's thresholds.
STATUS_MEANINGS = """\
statuses (future width w = states still open at a step):
  safe       w >= 21
  narrowing  6 <= w <= 20
  critical   1 <= w <= 5
  collapsed  w = 0: no state left open"""

COLOUR_HELP = (
    "colour terminal output: auto (on a terminal; NO_COLOR turns it off, "
    "FORCE_COLOR on), always, never"
)

MAIN_EPILOG = """\
Use '-' as SCENARIO to read the document from standard input.
'kestrova COMMAND --help' shows each command's options, examples and exit codes.

examples:
  kestrova check scenario.json
  kestrova run scenario.json --budget 40 --svg chart.svg
  kestrova need scenario.json --width 20 --at 6
  kestrova sweep scenario.json --budgets 0:100:10"""


def epilog(examples: list[str], exit_codes: list[str], statuses: bool = True) -> str:
    """A command's help epilog: examples, the status meanings, then the exit codes."""
    parts = ["examples:\n" + "\n".join(f"  {line}" for line in examples)]
    if statuses:
        parts.append(STATUS_MEANINGS)
    parts.append("exit status:\n" + "\n".join(f"  {line}" for line in exit_codes))
    return "\n\n".join(parts)


SCENARIO_HELP = "scenario document (JSON), or - for standard input"
USAGE_EXIT = "2  the command line is wrong"


def describe(
    parser: argparse.ArgumentParser,
    description: str,
    examples: list[str],
    exit_codes: list[str],
    statuses: bool = True,
    scenario: bool = True,
) -> None:
    """A command's description and help epilog (the usage exit code added), and its SCENARIO
    argument."""
    parser.description = description
    parser.epilog = epilog(examples, [*exit_codes, USAGE_EXIT], statuses)
    if scenario:
        parser.add_argument("scenario", metavar="SCENARIO", help=SCENARIO_HELP)
