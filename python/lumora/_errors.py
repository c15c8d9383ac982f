"""The exception every failure of the library becomes."""


class Error(Exception):
    """A failure reported by Lumora's image library.

    ``status`` is the library's status code: negative for the WSQ codec, the
    Group 4 coder, the Netpbm and JPEG 2000 codecs and file input and output,
    positive for the further formats (TGA, SGI, PCX, GIF, PSD, IFF, CEL), whose
    readers and writers report through the last image error. ``message`` says
    what failed.
    """

    def __init__(self, status: int, message: str) -> None:
        super().__init__(status, message)
        self.status = status
        self.message = message

    def __str__(self) -> str:
        return f"{self.message} (status {self.status})"
