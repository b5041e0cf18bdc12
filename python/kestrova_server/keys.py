"""Accepted API keys, held as SHA-256 digests read from a file.

The file holds one lower- or upper-case hex digest a line (`printf %s KEY | sha256sum`); blank
lines and lines starting with # are ignored, and anything after the digest on a line (the "-" that
sha256sum prints, a comment) too. Several digests may be listed at once, so a new key can be
added before the old one is removed. The file is read again when it changes, at most once a
second, so rotation needs no restart. The keys themselves are never stored or logged.
"""

from __future__ import annotations

import hashlib
import hmac
import os
import threading
import time

RECHECK_SECONDS = 1.0


class KeysFileError(ValueError):
    pass


def read_digests(path: str) -> tuple[bytes, ...]:
    digests = []
    with open(path, encoding="utf-8") as keys:
        for number, line in enumerate(keys, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            try:
                digest = bytes.fromhex(words[0])
            except ValueError:
                digest = b""
            if len(digest) != 32:
                raise KeysFileError(f"{path}:{number}: not a SHA-256 hex digest")
            digests.append(digest)
    if not digests:
        raise KeysFileError(f"{path}: no key digests")
    return tuple(digests)


class KeyRing:
    """Checks a presented key against the digests of the keys file."""

    def __init__(self, path: str) -> None:
        self._path = path
        self._lock = threading.Lock()
        self._stamp = self._file_stamp()
        self._digests = read_digests(path)
        self._next_check = time.monotonic() + RECHECK_SECONDS

    def _file_stamp(self) -> tuple[int, int, int]:
        st = os.stat(self._path)
        return (st.st_ino, st.st_size, st.st_mtime_ns)

    def _refresh(self) -> None:
        now = time.monotonic()
        if now < self._next_check:
            return
        with self._lock:
            self._next_check = now + RECHECK_SECONDS
            try:
                stamp = self._file_stamp()
                if stamp != self._stamp:
                    self._digests = read_digests(self._path)
                    self._stamp = stamp
            except (OSError, KeysFileError):
                # A file being replaced or broken keeps the keys last read.
                pass

    def accepts(self, key: bytes | None) -> bool:
        """True when `key` hashes to one of the digests. Every digest is compared, each in
        constant time, so the answer's timing tells nothing about which digest came close."""
        self._refresh()
        if key is None:
            return False
        presented = hashlib.sha256(key).digest()
        found = False
        for digest in self._digests:
            found |= hmac.compare_digest(presented, digest)
        return found
