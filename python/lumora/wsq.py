"""WSQ (FBI Wavelet Scalar Quantization) streams in memory.

    >>> pixels, info = lumora.wsq.decode(open("print.wsq", "rb").read())
    >>> pixels.shape, info.ppi, info.nistcom["PIX_WIDTH"]
    ((750, 800), 500, '800')
    >>> data = lumora.wsq.encode(pixels, bitrate=0.75, ppi=500, comment="left index")

Every call releases the GIL while the library works, so threads decode and
encode side by side. The settings of an encode are its arguments; nothing is
kept between calls.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any

import numpy

from . import _args, _lumora

__all__ = ["WsqInfo", "decode", "encode", "info"]


@dataclass(frozen=True)
class WsqInfo:
    """What a WSQ stream says about itself.

    width, height: the image size from the frame header.
    ppi: pixels per inch from the NISTCOM comment; -1 when the stream states
        none.
    comments: the text of every comment segment before the first block, in
        stream order (the NISTCOM comment included). Text that is not UTF-8
        comes with surrogate escapes, so that encoding it again gives the
        same bytes.
    nistcom: the NISTCOM fields (name to value, None for a name without a
        value) in stream order, or None when the stream has no NISTCOM comment.
    implementation_number: the software implementation number of the frame
        header (the encoder's FBI certification number; 0 for uncertified
        encoders such as Lumora's default build).
    encoder_number: the encoder number of the frame header.
    """

    width: int
    height: int
    ppi: int
    comments: tuple[str, ...]
    nistcom: dict[str, str | None] | None
    implementation_number: int
    encoder_number: int

    @property
    def comment(self) -> str | None:
        """The last comment: the text Lumora's viewer shows (for streams of
        Lumora's encoder, the caller's comment, else the NISTCOM text)."""
        return self.comments[-1] if self.comments else None


def _info_from(facts: tuple[Any, ...]) -> WsqInfo:
    width, height, ppi, comments, nistcom, encoder, software = facts
    fields = None
    if nistcom is not None:
        fields = {
            _args.text_str(name): None if value is None else _args.text_str(value)
            for name, value in nistcom
        }
    return WsqInfo(
        width=width,
        height=height,
        ppi=ppi,
        comments=tuple(_args.text_str(text) for text in comments),
        nistcom=fields,
        implementation_number=software,
        encoder_number=encoder,
    )


_SCALES = (1, 2, 4, 8, 16, 32)


def decode(data: bytes, scale: int = 1) -> tuple[numpy.ndarray, WsqInfo]:
    """Decodes a WSQ stream.

    data: the whole stream (bytes, bytearray, memoryview, mmap or any other
    bytes-like object).
    scale: 1 for the whole picture; 2, 4, 8, 16 or 32 for the picture
    reduced by that divisor on each side (ceil(height / scale),
    ceil(width / scale)), formed from the wavelet subbands that size needs
    without decoding the rest: a preview or thumbnail of a big print at a
    fraction of the time and memory. It is the wavelet's own low-pass
    picture, close to but not the same as a box-filtered full decode.
    Returns the pixels, a uint8 array of shape (height, width), and the
    stream's WsqInfo (whose width and height are the frame's, whatever the
    scale). Raises lumora.Error with the decoder's status when the data is
    not a WSQ stream the library can decode.
    """
    divisor = _args.integer(scale, "scale")
    if divisor not in _SCALES:
        raise ValueError(f"scale must be one of {', '.join(map(str, _SCALES))}, not {divisor}")
    pixels, facts = _lumora.wsq_decode(_args.byte_data(data, "data"), divisor)
    return pixels, _info_from(facts)


def info(data: bytes) -> WsqInfo:
    """The WsqInfo of a stream, read from its segments before the first block
    without decoding any pixels. Raises lumora.Error for data that is not a
    WSQ stream."""
    return _info_from(_lumora.wsq_info(_args.byte_data(data, "data")))


def encode(
    image: Any,
    bitrate: float = 0.75,
    ppi: int = 500,
    comment: str | bytes | None = None,
) -> bytes:
    """Encodes a gray image as a WSQ stream.

    image: a uint8 array of shape (height, width), 1 to 65535 pixels each way;
        an array of shape (height, width, 3) is turned to gray as the library
        does, the truncated mean (R + G + B) // 3.
    bitrate: the target rate in bits per pixel (0.75 for the usual 15:1).
    ppi: pixels per inch recorded in the NISTCOM comment (-1: none stated).
    comment: text merged into the NISTCOM comment when it starts with
        "NIST_COM" (its fields kept, the encoder's own ones replaced), else
        written as a comment segment of its own. None and "" both mean no
        text; like Lumora's viewer and lumora-cli, the stream then carries an
        empty comment segment after the NISTCOM one, so that the bytes equal
        theirs at the same settings.
    Returns the stream. Raises lumora.Error with the encoder's status when the
    library fails.
    """
    pixels = _args.wsq_image(image)
    return _lumora.wsq_encode(
        pixels, _args.bitrate(bitrate), _args.ppi(ppi), _args.comment(comment)
    )
