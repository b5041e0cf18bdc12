"""Log lines on standard error: one JSON object a line, or plain text.

Access lines, one for every request, are written together: a write per request to a pipe (and
the wake-up of whatever reads it) cost the service more than the rest of its logging.
"""

from __future__ import annotations

import asyncio
import json
import logging
import sys
import time
from typing import TextIO

ACCESS_LOGGER = "kestrova.access"
# How long an access line may wait for others to be written with it.
ACCESS_FLUSH_SECONDS = 0.05
ACCESS_BATCH_LINES = 256


class JsonFormatter(logging.Formatter):
    def format(self, record: logging.LogRecord) -> str:
        line = {
            "time": time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(record.created))
            + f".{int(record.msecs):03d}Z",
            "level": record.levelname.lower(),
            "logger": record.name,
            "message": record.getMessage(),
            **getattr(record, "fields", {}),
        }
        if record.exc_info:
            line["exception"] = self.formatException(record.exc_info)
        return json.dumps(line, ensure_ascii=False)


class TextFormatter(logging.Formatter):
    def format(self, record: logging.LogRecord) -> str:
        text = super().format(record)
        fields = getattr(record, "fields", None)
        if fields:
            text += " " + " ".join(f"{k}={v}" for k, v in fields.items())
        return text


class BatchedStreamHandler(logging.StreamHandler):  # type: ignore[type-arg]
    """Holds lines logged on an event loop's thread for up to ACCESS_FLUSH_SECONDS, then
    writes them at once; lines logged elsewhere are written at once, with those waiting."""

    def __init__(self, stream: TextIO) -> None:
        super().__init__(stream)
        self._waiting: list[str] = []
        self._flush_scheduled = False

    def emit(self, record: logging.LogRecord) -> None:
        try:
            line = self.format(record)
        except Exception:
            self.handleError(record)
            return
        self._waiting.append(line)
        if len(self._waiting) >= ACCESS_BATCH_LINES:
            self.flush()
        elif not self._flush_scheduled:
            try:
                loop = asyncio.get_running_loop()
            except RuntimeError:
                self.flush()
                return
            loop.call_later(ACCESS_FLUSH_SECONDS, self.flush)
            self._flush_scheduled = True

    def flush(self) -> None:
        self.acquire()
        try:
            self._flush_scheduled = False
            if self._waiting:
                text = "".join(line + self.terminator for line in self._waiting)
                self._waiting.clear()
                self.stream.write(text)
            super().flush()
        except Exception:
            pass  # a closed standard error: nothing left to tell
        finally:
            self.release()


def configure(log_format: str) -> None:
    if log_format == "json":
        formatter: logging.Formatter = JsonFormatter()
    else:
        formatter = TextFormatter("%(asctime)s %(levelname)s %(name)s: %(message)s")
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(formatter)
    root = logging.getLogger()
    root.handlers[:] = [handler]
    root.setLevel(logging.INFO)
    access_handler = BatchedStreamHandler(sys.stderr)
    access_handler.setFormatter(formatter)
    access = logging.getLogger(ACCESS_LOGGER)
    access.handlers[:] = [access_handler]
    access.propagate = False


def flush() -> None:
    """Writes every line still held; a worker calls it before it exits."""
    for handler in logging.getLogger(ACCESS_LOGGER).handlers:
        handler.flush()
