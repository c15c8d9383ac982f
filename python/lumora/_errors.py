"""The exception every failure of the library becomes."""


class Error(Exception):
    """A failure reported by Lumora's image library.

    ``status`` is the failing codec's own status code (negative for the WSQ
    codec, the Group 4 coder, the Netpbm and JPEG 2000 codecs and the Type-8
    geometry file, positive for the further formats: TGA, SGI, PCX, GIF, PSD,
    IFF, CEL), or the library's status (lumora.h's LUMORA_ERROR_*) when no
    codec failed (a file that is not there, a folder, an unknown format).
    ``message`` is the library's own message: the file's name and why. The
    library prints nothing: its words are all here.
    """

    def __init__(self, status: int, message: str) -> None:
        super().__init__(status, message)
        self.status = status
        self.message = message

    def __str__(self) -> str:
        return f"{self.message} (status {self.status})"
