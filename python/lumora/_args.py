"""Argument checks shared by the package's functions.

Every check runs before the library is called: a wrong type raises TypeError,
a wrong value ValueError.
"""

from __future__ import annotations

import math
import numbers
import operator
import os
from typing import Any

import numpy

from . import _lumora

# A WSQ frame header holds 16-bit sizes.
WSQ_MAX_SIDE = 65535
# The most bytes a WSQ comment holds: the library's limit.
WSQ_MAX_COMMENT_BYTES = _lumora.wsq_comment_max
_INT_MAX = 2**31 - 1
_FLOAT_MAX = 3.4028234663852886e38  # the largest single-precision value


def integer(value: Any, name: str) -> int:
    """An int (or numpy integer); bools and floats are refused."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def positive_int(value: Any, name: str) -> int:
    number = integer(value, name)
    if not 1 <= number <= _INT_MAX:
        raise ValueError(f"{name} must be between 1 and {_INT_MAX}, not {number}")
    return number


def compression(value: Any) -> int:
    number = integer(value, "compression")
    if number not in (0, 1):
        raise ValueError(f"compression must be 0 (uncompressed) or 1 (Group 4), not {number}")
    return number


def byte_data(data: Any, name: str) -> Any:
    """A bytes-like object whose bytes are contiguous (a copy of the bytes
    when they are not)."""
    if isinstance(data, bytes):
        return data
    if isinstance(data, str):
        raise TypeError(f"{name} must be bytes-like, not str")
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(f"{name} must be bytes-like, not {type(data).__name__}") from None
    return data if view.c_contiguous else view.tobytes()


def image(value: Any, name: str = "image") -> numpy.ndarray:
    """A C-contiguous uint8 array of shape (height, width) or (height, width, 3)."""
    array = numpy.asarray(value)
    if array.dtype != numpy.uint8:
        raise TypeError(f"{name} must have dtype uint8, not {array.dtype}")
    if array.ndim != 2 and not (array.ndim == 3 and array.shape[2] == 3):
        raise ValueError(
            f"{name} must have the shape (height, width) or (height, width, 3), not {array.shape}"
        )
    if array.shape[0] < 1 or array.shape[1] < 1:
        raise ValueError(f"{name} is empty: shape {array.shape}")
    if array.shape[0] > _INT_MAX or array.shape[1] > _INT_MAX:
        raise ValueError(f"{name} is too large: shape {array.shape}")
    return numpy.ascontiguousarray(array)


def wsq_image(value: Any) -> numpy.ndarray:
    array = image(value)
    height, width = array.shape[:2]
    if width > WSQ_MAX_SIDE or height > WSQ_MAX_SIDE:
        raise ValueError(
            f"a WSQ image is at most {WSQ_MAX_SIDE} pixels wide and high, not {width} x {height}"
        )
    return array


def bitrate(value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"bitrate must be a number, not {type(value).__name__}")
    rate = float(value)
    if not (math.isfinite(rate) and 0.0 < rate <= _FLOAT_MAX):
        raise ValueError(f"bitrate must be a positive number of bits per pixel, not {value!r}")
    return rate


def ppi(value: Any) -> int:
    number = integer(value, "ppi")
    if number != -1 and not 1 <= number <= _INT_MAX:
        raise ValueError(f"ppi must be positive, or -1 for a stream that states none, not {number}")
    return number


def text_bytes(text: str | bytes) -> bytes:
    """Text as the library holds it: UTF-8 (surrogate escapes turn back into
    the bytes they stand for)."""
    return text.encode("utf-8", "surrogateescape") if isinstance(text, str) else bytes(text)


def text_str(data: bytes) -> str:
    """The library's text bytes as str: UTF-8, other bytes as surrogate
    escapes (so that they round-trip through text_bytes)."""
    return data.decode("utf-8", "surrogateescape")


def comment(value: str | bytes | None) -> bytes:
    """A WSQ comment text: None and "" both mean no text."""
    if value is None:
        return b""
    if not isinstance(value, (str, bytes, bytearray)):
        raise TypeError(f"comment must be str, bytes or None, not {type(value).__name__}")
    data = text_bytes(value)
    if b"\0" in data:
        raise ValueError("comment must not contain NUL characters")
    if len(data) > WSQ_MAX_COMMENT_BYTES:
        raise ValueError(
            f"comment is {len(data)} bytes long; a comment segment holds at most "
            f"{WSQ_MAX_COMMENT_BYTES}"
        )
    return data


def path(value: Any, name: str = "path") -> bytes:
    """A file name as the bytes the library opens."""
    try:
        encoded = os.fsencode(value)
    except TypeError:
        raise TypeError(
            f"{name} must be str, bytes or os.PathLike, not {type(value).__name__}"
        ) from None
    if b"\0" in encoded:
        raise ValueError(f"{name} must not contain NUL characters")
    if not encoded:
        raise ValueError(f"{name} is empty")
    return encoded
