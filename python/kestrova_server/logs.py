"""Log lines on standard error: one JSON object a line, or plain text.

Access lines, one for every request, skip the logging machinery and are written together: through
it, with a write each, they cost more than the rest of a request's handling in Python.
"""

from __future__ import annotations

import asyncio
import json
import logging
import sys
import time
from collections.abc import Mapping
from typing import NamedTuple, TextIO

ACCESS_LOGGER = "kestrova.access"
# How long an access line may wait for others to be written with it.
ACCESS_FLUSH_SECONDS = 0.05
ACCESS_BATCH_LINES = 256


_JSON = json.JSONEncoder(ensure_ascii=False)
_second_text: tuple[int, str] = (-1, "")


def _utc_second(created: float) -> str:
    """The time to the second, remade only when the second changes."""
    global _second_text
    second = int(created)
    if _second_text[0] != second:
        _second_text = (second, time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(second)))
    return _second_text[1]


def _json_time(created: float) -> str:
    return f"{_utc_second(created)}.{int((created - int(created)) * 1000):03d}Z"


def json_line(
    created: float,
    level: str,
    logger: str,
    message: str,
    fields: Mapping[str, object],
    exception: str | None = None,
) -> str:
    line = {
        "time": _json_time(created),
        "level": level.lower(),
        "logger": logger,
        "message": message,
        **fields,
    }
    if exception:
        line["exception"] = exception
    return _JSON.encode(line)


def text_line(
    created: float, level: str, logger: str, message: str, fields: Mapping[str, object]
) -> str:
    milliseconds = int((created - int(created)) * 1000)
    stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(created))
    text = f"{stamp},{milliseconds:03d} {level.upper()} {logger}: {message}"
    if fields:
        text += " " + " ".join(f"{k}={v}" for k, v in fields.items())
    return text


class JsonFormatter(logging.Formatter):
    def format(self, record: logging.LogRecord) -> str:
        exception = self.formatException(record.exc_info) if record.exc_info else None
        return json_line(
            record.created,
            record.levelname,
            record.name,
            record.getMessage(),
            getattr(record, "fields", {}),
            exception,
        )


class TextFormatter(logging.Formatter):
    def format(self, record: logging.LogRecord) -> str:
        text = text_line(
            record.created,
            record.levelname,
            record.name,
            record.getMessage(),
            getattr(record, "fields", {}),
        )
        if record.exc_info:
            text += "\n" + self.formatException(record.exc_info)
        return text


def configure(log_format: str) -> None:
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(JsonFormatter() if log_format == "json" else TextFormatter())
    root = logging.getLogger()
    root.handlers[:] = [handler]
    root.setLevel(logging.INFO)


class AccessFields(NamedTuple):
    """An access line's fields, in order."""

    request_id: str
    method: str
    path: str
    status: int
    duration_ms: float
    bytes_out: int
    client: str | None


_text = json.encoder.encode_basestring  # a JSON string, as the encoder above writes it


def access_json_line(created: float, fields: AccessFields) -> str:
    """json_line() of an access line, written straight: the same text at a quarter of the
    cost, on every request."""
    request_id, method, path, status, duration_ms, bytes_out, client = fields
    return (
        f'{{"time": "{_json_time(created)}", "level": "info", "logger": "{ACCESS_LOGGER}", '
        f'"message": "access", "request_id": {_text(request_id)}, "method": {_text(method)}, '
        f'"path": {_text(path)}, "status": {status:d}, "duration_ms": {duration_ms!r}, '
        f'"bytes_out": {bytes_out:d}, "client": {"null" if client is None else _text(client)}}}'
    )


def access_text_line(created: float, fields: AccessFields) -> str:
    return text_line(created, "info", ACCESS_LOGGER, "access", fields._asdict())


class AccessLog:
    """The access line of every request, in the configured format. Lines written on an event
    loop's thread wait up to ACCESS_FLUSH_SECONDS to go out together; elsewhere they go out at
    once, with any still waiting."""

    def __init__(self, log_format: str, stream: TextIO | None = None) -> None:
        self._line = access_json_line if log_format == "json" else access_text_line
        self._stream = stream
        self._waiting: list[str] = []
        self._flush_scheduled = False

    def write(self, fields: AccessFields) -> None:
        line = self._line(time.time(), fields)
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
        """Writes every line still waiting; a worker calls it before it exits."""
        self._flush_scheduled = False
        if not self._waiting:
            return
        text = "".join(line + "\n" for line in self._waiting)
        self._waiting.clear()
        stream = self._stream or sys.stderr
        try:
            stream.write(text)
            stream.flush()
        except (OSError, ValueError):
            pass  # standard error is gone: nobody is left to read the lines
