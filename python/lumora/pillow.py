"""WSQ for Pillow: importing this module registers the format.

    import PIL.Image, lumora.pillow
    img = PIL.Image.open("print.wsq")                 # mode "L"
    img.info["dpi"], img.info["nistcom"]["PPI"]        # (500, 500), '500'
    img.save("copy.wsq", bitrate=0.75, ppi=500, comment="left index")
    img.save(f, "WSQ")                                 # by format name

Image.open recognises WSQ by its first bytes (the SOI marker and a segment
marker), whatever the file's name. img.info holds "dpi" (when the stream
states a ppi), "comments" (every comment text, NISTCOM included),
"nistcom" (the NISTCOM fields as a dict, or None), "implementation_number"
and "encoder_number". Saving takes modes "L", "1" and "RGB" (averaged to
gray as lumora.wsq.encode does) and the options bitrate (default 0.75),
ppi (else dpi, else 500) and comment; the bytes equal lumora.wsq.encode's.
"""

from __future__ import annotations

from typing import IO, Any

import numpy
from PIL import Image, ImageFile

from . import _errors, _lumora, wsq

__all__ = ["WsqImageFile"]


def _accept(prefix: bytes) -> bool:
    # The library's recognition of a WSQ stream by its first bytes.
    return _lumora.detect_bytes(bytes(prefix[:16])) == "wsq"


class WsqImageFile(ImageFile.ImageFile):
    """A WSQ file opened by Pillow; pixels are decoded on load."""

    format = "WSQ"
    format_description = "FBI Wavelet Scalar Quantization"

    def _open(self) -> None:
        data = self.fp.read()
        try:
            facts = wsq.info(data)
        except _errors.Error as error:
            # Pillow takes a SyntaxError as "not this format".
            raise SyntaxError(f"not a readable WSQ file: {error}") from error
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = "L"
        else:
            self.mode = "L"
        self._size = (facts.width, facts.height)
        if facts.ppi > 0:
            self.info["dpi"] = (facts.ppi, facts.ppi)
        self.info["comments"] = facts.comments
        self.info["nistcom"] = facts.nistcom
        self.info["implementation_number"] = facts.implementation_number
        self.info["encoder_number"] = facts.encoder_number
        self.tile = [("wsq", (0, 0) + self.size, 0, None)]


class _WsqDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer: bytes) -> tuple[int, int]:
        pixels, _ = wsq.decode(self.fd.read())
        self.set_as_raw(pixels.tobytes())
        return -1, 0


def _save(im: Image.Image, fp: IO[bytes], filename: str | bytes) -> None:
    if im.mode not in ("L", "1", "RGB"):
        raise OSError(f"cannot write mode {im.mode} as WSQ")
    options: dict[str, Any] = im.encoderinfo
    ppi = options.get("ppi")
    if ppi is None:
        dpi = options.get("dpi")
        ppi = int(round(dpi[0])) if dpi else 500
    pixels = numpy.asarray(im.convert("L") if im.mode == "1" else im)
    fp.write(
        wsq.encode(
            pixels,
            bitrate=options.get("bitrate", 0.75),
            ppi=ppi,
            comment=options.get("comment"),
        )
    )


Image.register_open(WsqImageFile.format, WsqImageFile, _accept)
Image.register_save(WsqImageFile.format, _save)
Image.register_extension(WsqImageFile.format, ".wsq")
Image.register_decoder("wsq", _WsqDecoder)
