"""NIST Type-8 signature images and the Group 4 (ITU-T T.6) facsimile coder.

Type-8 data carries no size of its own: width, height and the compression
type (UNCOMPRESSED packed bits, or GROUP4) travel beside it, in a ".txt"
geometry file next to a ".bin" file (see read_geometry).

    >>> gray = lumora.type8.decode(data, 512, 256, lumora.type8.GROUP4)
    >>> data = lumora.type8.encode(gray, lumora.type8.GROUP4)

Gray images are uint8 arrays of shape (height, width); the decoders give 0
(black) and 255 (white), the encoders take a pixel above 128 as white.

The Group 4 coder works on packed bilevel images: rows of ceil(width / 8)
bytes, the leftmost pixel in the most significant bit, 1 for black; that is
numpy.packbits(bits, axis=1) of a (height, width) array of 0 and 1, and
numpy.unpackbits(packed.reshape(height, -1), axis=1)[:, :width] undoes it.
"""

from __future__ import annotations

import os
from typing import Any

import numpy

from . import _args, _lumora

__all__ = [
    "UNCOMPRESSED",
    "GROUP4",
    "decode",
    "encode",
    "g4_encode",
    "g4_decode",
    "packed_size",
    "compression_for_size",
    "geometry_path",
    "read_geometry",
    "write_geometry",
]

UNCOMPRESSED = 0
GROUP4 = 1


def packed_size(width: int, height: int) -> int:
    """The bytes of an uncompressed image: ceil(width / 8) * height."""
    width = _args.positive_int(width, "width")
    height = _args.positive_int(height, "height")
    return (width + 7) // 8 * height


def compression_for_size(length: int, width: int, height: int) -> int:
    """Tells the two forms apart by their length, as the viewer and lumora-cli
    do: data shorter than an uncompressed image is Group 4."""
    length = _args.integer(length, "length")
    packed_size(width, height)  # checks width and height
    return _lumora.type8_compression_by_size(length, width, height)


def decode(data: bytes, width: int, height: int, compression: int) -> numpy.ndarray:
    """Type-8 data to a gray image of shape (height, width).

    Uncompressed data shorter than the image leaves black rows, a Group 4
    stream whose end comes early leaves white rows, extra data is ignored.
    Raises lumora.Error with the library's status for a corrupt Group 4
    stream or an image larger than the library's size limit.
    """
    data = _args.byte_data(data, "data")
    width = _args.positive_int(width, "width")
    height = _args.positive_int(height, "height")
    return _lumora.type8_decode(data, width, height, _args.compression(compression))


def encode(image: Any, compression: int = UNCOMPRESSED, *, invert: bool = False) -> bytes:
    """A gray image (or an RGB one, averaged to gray) to Type-8 data.

    invert: take 255 - v of every pixel before the black and white threshold,
    the one invert of lumora-cli's --invert, the viewer and the converter.
    """
    pixels = _args.image(image)
    return _lumora.type8_encode(pixels, _args.compression(compression), bool(invert))


def g4_encode(packed: bytes, width: int, height: int) -> bytes:
    """Codes a packed bilevel image of ceil(width / 8) * height bytes as a
    Group 4 stream (pass, horizontal and vertical modes, ended by EOFB)."""
    packed = _args.byte_data(packed, "packed")
    size = packed_size(width, height)
    if memoryview(packed).nbytes < size:
        raise ValueError(
            f"a packed image of {width} x {height} pixels needs {size} bytes, "
            f"not {memoryview(packed).nbytes}"
        )
    return _lumora.g4_encode(packed, width, height)


def g4_decode(stream: bytes, width: int, height: int) -> bytes:
    """Decodes a Group 4 stream into a packed bilevel image of
    ceil(width / 8) * height bytes. Rows after an early EOFB are white (0).
    Raises lumora.Error with the coder's status for a corrupt or truncated
    stream."""
    stream = _args.byte_data(stream, "stream")
    packed_size(width, height)  # checks width and height
    return _lumora.g4_decode(stream, width, height)


def geometry_path(bin_path: str | os.PathLike[str] | bytes) -> str | bytes:
    """The geometry file of a ".bin" path: its extension replaced by ".txt"
    (str for a str or path-like argument, bytes for bytes)."""
    name = _lumora.type8_geometry_path(_args.path(bin_path, "bin_path"))
    return name if isinstance(bin_path, bytes) else os.fsdecode(name)


def read_geometry(bin_path: str | os.PathLike[str] | bytes) -> tuple[int, int, int]:
    """(compression, width, height) from the geometry file beside a ".bin"
    path. Raises lumora.Error when the file cannot be read or a line does
    not start with a number."""
    return tuple(_lumora.read_type8_geometry(_args.path(bin_path, "bin_path")))


def write_geometry(
    bin_path: str | os.PathLike[str] | bytes, compression: int, width: int, height: int
) -> None:
    """Writes the geometry file beside a ".bin" path (three lines:
    compression, width, height), under a temporary name that replaces the
    file once complete."""
    name = _args.path(bin_path, "bin_path")
    compression = _args.compression(compression)
    width = _args.positive_int(width, "width")
    height = _args.positive_int(height, "height")
    _lumora.write_type8_geometry(name, compression, width, height)
