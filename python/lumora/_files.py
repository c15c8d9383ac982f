"""Image files through the library's one-call interface: lumora.read and
lumora.write."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Any

import numpy

from . import _args, _lumora
from .wsq import WsqInfo, _info_from

# Output formats: name (the library's) -> the options the format takes.
WRITE_FORMATS = {
    "wsq": ("bitrate", "ppi", "comment"),
    "rgb": (),
    "tga": (),
    "jp2": (),
    "jpc": (),
    "pbm": (),
    "pgm": (),
    "ppm": (),
    "bin": ("invert",),
    "bin-g4": ("invert",),
}


@dataclass(frozen=True)
class ImageInfo:
    """What lumora.read found.

    format: the library's name of the format it read ("wsq", "jp2", "pgm",
        "tga", "rgb", "bin", ...), told by the file's content (Type-8: its
        name).
    width, height: the image size.
    wsq: for WSQ files, the stream's WsqInfo (ppi, comments, NISTCOM fields,
        implementation number).
    compression: for Type-8 ".bin" files, the compression type read with
        (0 uncompressed, 1 Group 4).
    """

    format: str
    width: int
    height: int
    wsq: WsqInfo | None = None
    compression: int | None = None


def _bin_geometry(
    name: bytes, width: Any, height: Any, compression: Any
) -> tuple[int, int, int]:
    """Width, height and compression of a Type-8 file for the library: the
    arguments (compression -1: told by the file's size), or 0, 0, 0 for its
    geometry file, which must then be there."""
    if width is None and height is None:
        if compression is not None:
            raise ValueError("compression goes with width and height")
        geometry = _lumora.type8_geometry_path(name)
        if not os.path.exists(geometry):
            raise FileNotFoundError(
                2,
                "No geometry file for the Type-8 image (pass width and height instead)",
                os.fsdecode(geometry),
            )
        return 0, 0, 0
    if width is None or height is None:
        raise ValueError("a Type-8 image needs both width and height")
    width = _args.positive_int(width, "width")
    height = _args.positive_int(height, "height")
    return width, height, -1 if compression is None else _args.compression(compression)


def read(
    path: str | os.PathLike[str] | bytes,
    *,
    width: int | None = None,
    height: int | None = None,
    compression: int | None = None,
) -> tuple[numpy.ndarray, ImageInfo]:
    """Reads an image file with the library, which tells the format by the
    file's content (a WSQ file named ".dat" is read as WSQ), else by its
    extension (any letter case).

    The readers: WSQ, JPEG 2000 (.jp2 file, .jpc code stream), PBM, PGM, PPM,
    TGA, SGI RGB (.rgb), PCX, GIF, PSD, IFF ILBM, Autodesk CEL, and NIST
    Type-8 (.bin). PNG, JPEG, BMP, TIFF, ICO and WebP are Pillow's: a name
    with one of their extensions is refused.

    A Type-8 ".bin" file has no size of its own: give width and height (and
    compression, 0 or 1, else it is told by the file's length), or keep its
    geometry file (".txt") beside it.

    Returns the pixels, uint8 of shape (height, width) for a gray image or
    (height, width, 3) for colour, and an ImageInfo. Raises
    FileNotFoundError or IsADirectoryError for a path that is not a file,
    lumora.Error with the library's status and message when the file cannot
    be read or decoded.
    """
    name = _args.path(path)
    by_name, _, _, platform = _lumora.extension_key(name)
    base = os.path.basename(name)
    if base.rfind(b".") <= 0:
        raise ValueError(f"{os.fsdecode(name)!r} has no extension to tell its kind by")
    if platform:
        raise ValueError(
            f"lumora does not read {by_name} files; Pillow does"
            " (lumora reads wsq, jp2, jpc, pbm, pgm, ppm, bin, tga, rgb, pcx, gif, psd, iff, cel)"
        )
    type8_name = by_name == "bin"
    if not type8_name and (width is not None or height is not None or compression is not None):
        raise ValueError("width, height and compression are for Type-8 .bin files")
    if os.path.isdir(name):
        raise IsADirectoryError(21, "Is a directory", os.fsdecode(name))
    if not os.path.exists(name):
        raise FileNotFoundError(2, "No such file", os.fsdecode(name))
    geometry = _bin_geometry(name, width, height, compression) if type8_name else (0, 0, 0)
    pixels, key, wsq, type8_compression = _lumora.read_image(name, *geometry)
    return pixels, ImageInfo(
        format=key,
        width=pixels.shape[1],
        height=pixels.shape[0],
        wsq=None if wsq is None else _info_from(wsq),
        compression=type8_compression,
    )


def _format_of(name: bytes, format: str | None) -> str:
    if format is None:
        base = os.path.basename(name)
        dot = base.rfind(b".")
        if dot <= 0:
            raise ValueError(
                f"cannot tell the output format from {os.fsdecode(name)!r}; give format="
            )
        chosen = os.fsdecode(base[dot + 1 :]).lower()
    elif isinstance(format, str):
        chosen = format.lower()
    else:
        raise TypeError(f"format must be str or None, not {type(format).__name__}")
    known, _, writes, platform = _lumora.extension_key(os.fsencode(chosen))
    if writes and known in WRITE_FORMATS:
        return known
    if platform:
        raise ValueError(f"lumora does not write {known} files; Pillow does")
    raise ValueError(
        f"unknown output format {chosen!r} (lumora writes {', '.join(WRITE_FORMATS)})"
    )


def write(
    path: str | os.PathLike[str] | bytes,
    image: Any,
    format: str | None = None,
    **options: Any,
) -> None:
    """Writes an image file exactly under path.

    format: "wsq", "rgb" (SGI), "tga", "jp2", "jpc", "pbm", "pgm", "ppm",
        "bin" (Type-8 packed bits) or "bin-g4" (Type-8 Group 4), the names of
        lumora-cli's --to; None takes it from the extension of path.
    image: uint8, shape (height, width) or (height, width, 3); colour is made
        gray by the library's one rule ((R + G + B) // 3) for the gray formats.
    options: for "wsq", bitrate (default 0.75), ppi (default 500) and comment
        (default none), as in lumora.wsq.encode; for the Type-8 forms, invert
        (255 - v before the black and white threshold, as lumora-cli's
        --invert), and the geometry file is written beside the image. Other
        formats take no options.

    The library writes the file under a temporary name beside path and
    renames it over path when complete: a failure leaves no partial file and
    an existing file unharmed. Raises lumora.Error with the library's status
    and message when it fails.
    """
    name = _args.path(path)
    chosen = _format_of(name, format)
    allowed = WRITE_FORMATS[chosen]
    for option in options:
        if option not in allowed:
            raise TypeError(
                f"write() got an option {option!r} that the {chosen} format does not take"
                + (f" (it takes {', '.join(allowed)})" if allowed else "")
            )
    if chosen == "wsq":
        pixels = _args.wsq_image(image)
        bitrate = _args.bitrate(options.get("bitrate", 0.75))
        ppi = _args.ppi(options.get("ppi", 500))
        comment = _args.comment(options.get("comment"))
    else:
        pixels = _args.image(image)
        bitrate, ppi, comment = 0.75, 500, b""
    if os.path.isdir(name):
        raise IsADirectoryError(21, "Is a directory", os.fsdecode(name))
    folder = os.path.dirname(name) or b"."
    if not os.path.isdir(folder):
        raise FileNotFoundError(2, "No such folder", os.fsdecode(folder))
    _lumora.write_image(
        name, chosen, pixels, bitrate, ppi, comment, bool(options.get("invert", False))
    )
