"""`python -m kestrova_server`: the same as `kestrova serve`."""

import sys

from .command import main

if __name__ == "__main__":
    sys.exit(main())
