"""Lumora's image library for Python: WSQ fingerprint images, NIST Type-8
signature images, the Group 4 facsimile coder, and the further formats of
Lumora's viewer, as numpy arrays.

    import lumora
    pixels, info = lumora.read("print.wsq")          # numpy uint8 (height, width)
    lumora.write("print.jp2", pixels)
    data = lumora.wsq.encode(pixels, bitrate=0.75, ppi=500)
    pixels, info = lumora.wsq.decode(data)

    import lumora.pillow                             # WSQ for PIL.Image.open / save

    lumora.batch.convert_tree("archive", "out", to="png", recursive=True)

Every call releases the GIL while the library works: threads decode and
encode side by side, each with its own library state. Settings (bit rate,
ppi, comment, Type-8 geometry) are arguments of each call; nothing one call
sets reaches the next. Failures of the library raise lumora.Error with its
status; wrong arguments raise TypeError or ValueError before the library is
called.
"""

from __future__ import annotations

from . import _args, _lumora, type8, wsq
from . import batch
from ._errors import Error
from ._files import ImageInfo, read, write
from .wsq import WsqInfo

__all__ = [
    "Error",
    "ImageInfo",
    "WsqInfo",
    "batch",
    "get_image_pixel_limit",
    "read",
    "set_image_pixel_limit",
    "type8",
    "write",
    "wsq",
]

__version__: str = _lumora.version


def set_image_pixel_limit(pixels: int) -> None:
    """Sets the image size limit: the most pixels (width x height) any reader
    decodes, for the whole process (every thread). Larger images fail with
    lumora.Error before anything is allocated for them. A value below 1
    restores the default, 2**27 (134217728) pixels."""
    _lumora.set_image_pixel_limit(_args.integer(pixels, "pixels"))


def get_image_pixel_limit() -> int:
    """The image size limit in force (see set_image_pixel_limit)."""
    return _lumora.get_image_pixel_limit()
