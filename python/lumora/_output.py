"""The safe output path: every file is written under a temporary name beside
its target and renamed over it once complete, so that a failure never
damages an existing file and never leaves a partial one."""

from __future__ import annotations

import contextlib
import os
import secrets
from types import TracebackType

from ._errors import Error

# Names starting with this prefix are temporary outputs (lumora-cli uses the
# same prefix, and its folder scan skips them).
TEMP_PREFIX = b".lumora-tmp-"


def _create(name: bytes) -> None:
    """Creates name as a new empty file (FileExistsError when it exists)."""
    os.close(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666))


def _remove(name: bytes) -> None:
    with contextlib.suppress(FileNotFoundError):
        os.remove(name)


class SafeOutput:
    """A temporary name beside target, ending in suffix, as a context manager:
    when the block ends normally the temporary file replaces target (and each
    companion replaces its own target first); when it raises, every
    temporary file is removed and the targets stay as they were."""

    def __init__(self, target: bytes, suffix: bytes) -> None:
        if os.path.isdir(target):
            raise IsADirectoryError(21, "Is a directory", os.fsdecode(target))
        folder = os.path.dirname(target) or b"."
        self._target = target
        self._companions: list[tuple[bytes, bytes]] = []
        while True:
            name = os.path.join(folder, TEMP_PREFIX + secrets.token_hex(8).encode() + suffix)
            try:
                _create(name)
            except FileExistsError:
                continue
            self.path = name
            return

    def companion(self, temp: bytes, target: bytes) -> None:
        """Reserves temp (a name the block will write beside the temporary
        file) to replace target."""
        if os.path.isdir(target):
            raise IsADirectoryError(21, "Is a directory", os.fsdecode(target))
        _create(temp)
        self._companions.append((temp, target))

    def renamed(self, error: Error) -> Error:
        """The error with the temporary names in its message replaced by the
        names the caller asked for."""
        message = error.message
        for temp, target in [(self.path, self._target), *self._companions]:
            message = message.replace(os.fsdecode(temp), os.fsdecode(target))
        return Error(error.status, message)

    def __enter__(self) -> SafeOutput:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        trace: TracebackType | None,
    ) -> None:
        try:
            if kind is None:
                for temp, target in self._companions:
                    os.replace(temp, target)
                os.replace(self.path, self._target)
        finally:
            _remove(self.path)
            for temp, _ in self._companions:
                _remove(temp)
