"""Image files through the library's file routes: lumora.read and lumora.write."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Any

import numpy

from . import _args, _lumora, type8
from ._errors import Error
from ._output import SafeOutput
from .wsq import WsqInfo, _info_from

# Extension keys of the library's readers: the first three letters of the
# extension, upper-cased (".jpeg" is JPE, ".wsqx" is WSQ).
READ_KEYS = (
    "WSQ", "JP2", "JPC", "PBM", "PGM", "PPM", "BIN",
    "TGA", "RGB", "PCX", "GIF", "PSD", "IFF", "CEL",
)  # fmt: skip

# Output formats: name -> (the library's output format code, the extension
# the library wants, the options the format takes). Codes 13 and 14 are the
# Type-8 forms, written here with the library's Type-8 encoders.
WRITE_FORMATS = {
    "wsq": (1, b".wsq", ("bitrate", "ppi", "comment")),
    "rgb": (6, b".rgb", ()),
    "tga": (7, b".tga", ()),
    "jp2": (8, b".jp2", ()),
    "jpc": (9, b".jpc", ()),
    "pbm": (10, b".pbm", ()),
    "pgm": (11, b".pgm", ()),
    "ppm": (12, b".ppm", ()),
    "bin": (13, b".bin", ("invert",)),
    "bin-g4": (14, b".bin", ("invert",)),
}
_ALIASES = {"sgi": "rgb", "tiff": "tif", "jpeg": "jpg"}
_OTHERS_WRITE = ("bmp", "tif", "png", "jpg")


@dataclass(frozen=True)
class ImageInfo:
    """What lumora.read found.

    format: the library's extension key in lower case ("wsq", "jp2", "pgm",
        "tga", "rgb", "bin", ...), which chose the reader.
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
    """Width, height and compression of a Type-8 file: the arguments, or
    else its geometry file."""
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
        compression, width, height = _lumora.read_type8_geometry(name)
        _args.compression(compression)
        if width < 1 or height < 1:
            raise ValueError(
                f"the geometry file {os.fsdecode(geometry)} gives an invalid size {width} x {height}"
            )
        return width, height, compression
    if width is None or height is None:
        raise ValueError("a Type-8 image needs both width and height")
    width = _args.positive_int(width, "width")
    height = _args.positive_int(height, "height")
    if compression is None:
        compression = type8.compression_for_size(os.path.getsize(name), width, height)
    return width, height, _args.compression(compression)


def read(
    path: str | os.PathLike[str] | bytes,
    *,
    width: int | None = None,
    height: int | None = None,
    compression: int | None = None,
) -> tuple[numpy.ndarray, ImageInfo]:
    """Reads an image file with the library's reader for its extension.

    The readers: WSQ, JPEG 2000 (.jp2 file, .jpc code stream), PBM, PGM, PPM,
    TGA, SGI RGB (.rgb), PCX, GIF, PSD, IFF ILBM, Autodesk CEL, and NIST
    Type-8 (.bin). The extension is matched on its first three letters in any
    letter case, as the viewer does. PNG, JPEG, BMP and TIFF are Pillow's.

    A Type-8 ".bin" file has no size of its own: give width and height (and
    compression, 0 or 1, else it is told by the file's length), or keep its
    geometry file (".txt") beside it.

    Returns the pixels, uint8 of shape (height, width) for a gray image (one
    whose three colour planes are equal) or (height, width, 3) for colour,
    and an ImageInfo. Raises FileNotFoundError or IsADirectoryError for a
    path that is not a file, lumora.Error with the library's status when the
    file cannot be read or decoded.
    """
    name = _args.path(path)
    key = _lumora.extension_key(name)
    if not key:
        raise ValueError(f"{os.fsdecode(name)!r} has no extension to choose a reader by")
    if key not in READ_KEYS:
        raise ValueError(
            f"lumora reads no {key} files (it reads {', '.join(k.lower() for k in READ_KEYS)}"
            "; PNG, JPEG, BMP and TIFF are Pillow's)"
        )
    if key != "BIN" and (width is not None or height is not None or compression is not None):
        raise ValueError("width, height and compression are for Type-8 .bin files")
    if os.path.isdir(name):
        raise IsADirectoryError(21, "Is a directory", os.fsdecode(name))
    if not os.path.exists(name):
        raise FileNotFoundError(2, "No such file", os.fsdecode(name))
    geometry = (0, 0, 0)
    if key == "BIN":
        geometry = _bin_geometry(name, width, height, compression)
    pixels, key, wsq = _lumora.read_image(name, *geometry)
    return pixels, ImageInfo(
        format=key.lower(),
        width=pixels.shape[1],
        height=pixels.shape[0],
        wsq=None if wsq is None else _info_from(wsq),
        compression=geometry[2] if key == "BIN" else None,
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
    chosen = _ALIASES.get(chosen, chosen)
    if chosen in WRITE_FORMATS:
        return chosen
    if chosen in _OTHERS_WRITE:
        raise ValueError(f"lumora does not write {chosen} files; Pillow does")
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
    image: uint8, shape (height, width) or (height, width, 3).
    options: for "wsq", bitrate (default 0.75), ppi (default 500) and comment
        (default none), as in lumora.wsq.encode; for the Type-8 forms, invert
        (as lumora-cli's --invert), and the geometry file is written beside
        the image. Other formats take no options.

    The file is written under a temporary name beside path and renamed over
    it when complete: a failure leaves no partial file and an existing file
    unharmed. Raises lumora.Error with the library's status when it fails.
    """
    name = _args.path(path)
    chosen = _format_of(name, format)
    code, suffix, allowed = WRITE_FORMATS[chosen]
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

    if code >= 13:
        compression = type8.GROUP4 if code == 14 else type8.UNCOMPRESSED
        data = _lumora.type8_encode(pixels, compression, bool(options.get("invert", False)))
        height, width = pixels.shape[:2]
        with SafeOutput(name, suffix) as out:
            out.companion(_lumora.type8_geometry_path(out.path), _lumora.type8_geometry_path(name))
            with open(out.path, "wb") as file:
                file.write(data)
            try:
                _lumora.write_type8_geometry(out.path, compression, width, height)
            except Error as error:
                raise out.renamed(error) from None
        return
    with SafeOutput(name, suffix) as out:
        try:
            _lumora.write_image(out.path, code, pixels, bitrate, ppi, comment)
        except Error as error:
            raise out.renamed(error) from None

