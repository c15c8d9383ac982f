"""Folder conversion: lumora-cli batch for Python.

    summary = lumora.batch.convert_tree("archive", "out", to="png", recursive=True)
    summary.converted, summary.failed, summary.refused

The plan is lumora-cli's own (the converter core's planner, bound into the
module): only regular files of the chosen input formats are inputs, links to
folders are not followed, an output tree inside the input tree is not
searched, nor are temporary outputs of an interrupted run; an output that
would replace an input (or an input's Type-8 geometry file) is refused, and
of two inputs that map to one output the first keeps it. Each output gets the
input's path below src, with the format's extension, below dst.

To spread a run over processes or machines, plan once and map convert_task
over the plan's tasks (each task and the options pickle):

    plan = lumora.batch.plan_tree("archive", "out", to="jp2", recursive=True)
    results = dask.bag.from_sequence(plan.tasks).map(
        lumora.batch.convert_task, options=plan.options).compute()

See python/examples/dask_convert.py.
"""

from __future__ import annotations

import io
import os
from collections.abc import Iterable, Sequence
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from typing import Any

import numpy

from . import _args, _lumora
from ._errors import Error
from ._files import WRITE_FORMATS, read, write

# Output formats Pillow encodes here (Qt's writers in lumora-cli): the name
# of lumora-cli's --to and Pillow's format.
_PILLOW_WRITES = {"png": "PNG", "jpg": "JPEG", "bmp": "BMP", "tif": "TIFF"}

# Task outcomes.
CONVERTED = "converted"
REFUSED = "refused"          # the plan refused the output
UNREADABLE = "unreadable"    # no picture was read from the input
WRITE_FAILED = "write-failed"  # the output could not be written


@dataclass(frozen=True)
class ConvertOptions:
    """How each file is converted (lumora-cli batch's options).

    to: the output format, a name of lumora-cli's --to: wsq, bmp, tif, png,
        jpg, rgb, tga, jp2, jpc, pbm, pgm, ppm, bin, bin-g4.
    bitrate, ppi, comment: WSQ output; ppi None takes each WSQ input's own,
        else 500.
    invert: Type-8 output, colours inverted before the black and white
        threshold.
    """

    to: str = "png"
    bitrate: float = 0.75
    ppi: int | None = None
    comment: str | None = None
    invert: bool = False


@dataclass(frozen=True)
class Task:
    """One file of a plan: input and output paths (str, file system encoding
    with surrogate escapes), the searched extension that found the input, and
    the refusal text when the plan refused the output ("" otherwise)."""

    input: str
    output: str
    extension: str
    refusal: str = ""


@dataclass(frozen=True)
class Result:
    """What became of one task: outcome is "converted", "refused",
    "unreadable" or "write-failed"; reason says why in one line ("" when
    converted)."""

    input: str
    output: str
    outcome: str
    reason: str = ""

    @property
    def ok(self) -> bool:
        return self.outcome == CONVERTED


@dataclass(frozen=True)
class Plan:
    """The tasks of a folder conversion in the converter's order, the
    folders whose entries could not be listed (their files are missing from
    the plan), and the options to convert with."""

    tasks: list[Task]
    unreadable_folders: list[str]
    options: ConvertOptions


@dataclass
class Summary:
    """The results of a run, in the plan's order, with counts."""

    results: list[Result] = field(default_factory=list)
    unreadable_folders: list[str] = field(default_factory=list)

    def _count(self, outcome: str) -> int:
        return sum(1 for r in self.results if r.outcome == outcome)

    @property
    def converted(self) -> int:
        return self._count(CONVERTED)

    @property
    def unreadable(self) -> int:
        return self._count(UNREADABLE)

    @property
    def write_failed(self) -> int:
        return self._count(WRITE_FAILED)

    @property
    def refused(self) -> int:
        return self._count(REFUSED)

    @property
    def failed(self) -> int:
        """Files not converted, refused ones included (lumora-cli's
        "failed")."""
        return len(self.results) - self.converted

    @property
    def ok(self) -> bool:
        """True when every file converted and every folder could be listed
        (lumora-cli's exit status 0)."""
        return self.failed == 0 and not self.unreadable_folders


def _options(to: Any, bitrate: Any, ppi: Any, comment: Any, invert: Any) -> ConvertOptions:
    if not isinstance(to, str):
        raise TypeError(f"to must be str, not {type(to).__name__}")
    if _lumora.output_form(to.lower()) is None:
        raise ValueError(f"unknown output format {to!r} (the names of lumora-cli's --to)")
    to = to.lower()
    _args.bitrate(bitrate)
    if ppi is not None:
        _args.ppi(ppi)
    if comment is not None:
        _args.comment(comment)
    if not isinstance(invert, bool):
        raise TypeError(f"invert must be bool, not {type(invert).__name__}")
    if invert and not to.startswith("bin"):
        raise ValueError("invert applies to Type-8 output (bin, bin-g4) only")
    return ConvertOptions(to, float(bitrate), ppi, comment, invert)


def _formats_text(formats: str | Iterable[str]) -> str:
    if isinstance(formats, str):
        return formats
    names = list(formats)
    if not all(isinstance(n, str) for n in names):
        raise TypeError("formats must be a str or an iterable of str")
    return ",".join(names)


def plan_tree(
    src: str | os.PathLike[str] | bytes,
    dst: str | os.PathLike[str] | bytes,
    to: str = "png",
    *,
    formats: str | Sequence[str] = "all",
    recursive: bool = False,
    bitrate: float = 0.75,
    ppi: int | None = None,
    comment: str | None = None,
    invert: bool = False,
) -> Plan:
    """Plans the conversion of the images in src (with recursive, of every
    folder below it too) into dst, as lumora-cli batch does; creates dst when
    it does not exist (the plan needs it to recognise it inside src).

    formats: input formats as lumora-cli's --formats ("wsq,png", ["wsq",
        "jp2"], "all": every format but Type-8 .bin).
    The other arguments are those of ConvertOptions.
    Raises FileNotFoundError/NotADirectoryError for a src that is not a
    folder, NotADirectoryError for a dst that exists and is not one,
    ValueError for unknown format names.
    """
    options = _options(to, bitrate, ppi, comment, invert)
    extensions = _lumora.input_extensions(_formats_text(formats))
    if not isinstance(recursive, bool):
        raise TypeError(f"recursive must be bool, not {type(recursive).__name__}")
    source = os.path.normpath(_args.path(src))
    target = os.path.normpath(_args.path(dst))
    if not os.path.isdir(source):
        if not os.path.exists(source):
            raise FileNotFoundError(2, "No such folder", os.fsdecode(source))
        raise NotADirectoryError(20, "Not a directory", os.fsdecode(source))
    if os.path.exists(target) and not os.path.isdir(target):
        raise NotADirectoryError(20, "Not a directory", os.fsdecode(target))
    os.makedirs(target, exist_ok=True)
    tasks, unreadable = _lumora.plan_batch(source, target, extensions, recursive, options.to)
    return Plan(
        tasks=[Task(os.fsdecode(i), os.fsdecode(o), e, r) for i, o, e, r in tasks],
        unreadable_folders=[os.fsdecode(d) for d in unreadable],
        options=options,
    )


def _read_with_pillow(path: str) -> numpy.ndarray:
    """A file of the formats Qt reads for the viewer (PNG, JPEG, PNM, BMP,
    ICO, TIFF), read with Pillow, held to the library's image size limit."""
    from PIL import Image

    with Image.open(path) as image:
        width, height = image.size
        # The library's limit and its one text.
        _lumora.check_pixel_limit(os.fsencode(path), width, height)
        if image.mode in ("I", "I;16", "I;16B", "I;16L"):
            # 16-bit gray (PNG, TIFF, PNM): scaled to 8 bits, not clipped.
            wide = numpy.asarray(image, dtype=numpy.int64).clip(0, 65535)
            return ((wide * 255 + 32767) // 65535).astype(numpy.uint8)
        gray = image.mode in ("1", "L", "LA", "F") or (
            image.mode == "P" and image.palette is not None and image.palette.mode == "L"
        )
        return numpy.asarray(image.convert("L" if gray else "RGB"))


def _write_with_pillow(path: str, pixels: numpy.ndarray, form: str, source: str) -> None:
    from PIL import Image

    buffer = io.BytesIO()
    Image.fromarray(pixels).save(buffer, form)
    _lumora.write_file_safely(
        os.fsencode(path), buffer.getbuffer(), os.fsencode(source)
    )


def convert_task(task: Task, options: ConvertOptions | None = None) -> Result:
    """Converts one task of a plan (lumora-cli batch's work for one file):
    a refused task is only reported; otherwise the output's folder is
    created, the input read (it must still be a regular file) and the output
    written through a temporary file beside it, renamed into place when
    complete. Never raises for a file that fails: the Result tells."""
    options = options or ConvertOptions()

    def result(outcome: str, reason: str = "") -> Result:
        return Result(task.input, task.output, outcome, reason)

    if task.refusal:
        return result(REFUSED, task.refusal)
    folder = os.path.dirname(task.output)
    try:
        if folder:
            os.makedirs(folder, exist_ok=True)
    except OSError as error:
        return result(WRITE_FAILED, f"cannot create folder {folder}: {error.strerror}")
    # The plan took regular files only; one replaced since (by a named pipe,
    # say) is not opened, so that the run cannot block on it.
    if not os.path.isfile(task.input):
        return result(UNREADABLE, "not a regular file")
    route = _lumora.read_route(os.fsencode(task.input))
    ppi = options.ppi
    try:
        if route == "platform":
            pixels = _read_with_pillow(task.input)
        else:
            pixels, info = read(task.input)
            if ppi is None and info.wsq is not None:
                ppi = info.wsq.ppi
    except (Error, OSError, ValueError) as error:
        return result(UNREADABLE, str(error))
    except Exception as error:  # Pillow's own failures for damaged files
        return result(UNREADABLE, f"{type(error).__name__}: {error}")
    try:
        if options.to in _PILLOW_WRITES:
            _write_with_pillow(task.output, pixels, _PILLOW_WRITES[options.to], task.input)
        elif options.to == "wsq":
            write(
                task.output, pixels, format="wsq", bitrate=options.bitrate,
                ppi=500 if ppi is None else ppi, comment=options.comment,
            )  # fmt: skip
        elif options.to in ("bin", "bin-g4"):
            write(task.output, pixels, format=options.to, invert=options.invert)
        elif options.to in WRITE_FORMATS:
            write(task.output, pixels, format=options.to)
        else:
            return result(WRITE_FAILED, f"unknown output format {options.to!r}")
    except (Error, OSError, ValueError) as error:
        return result(WRITE_FAILED, f"cannot write {task.output}: {error}")
    return result(CONVERTED)


def convert_tree(
    src: str | os.PathLike[str] | bytes,
    dst: str | os.PathLike[str] | bytes,
    to: str = "png",
    *,
    formats: str | Sequence[str] = "all",
    recursive: bool = False,
    bitrate: float = 0.75,
    ppi: int | None = None,
    comment: str | None = None,
    invert: bool = False,
    jobs: int | None = None,
) -> Summary:
    """Converts the images of src (with recursive, of every folder below it)
    into dst with the format to, by lumora-cli batch's rules (see
    plan_tree for the arguments), on jobs threads (default: one per core;
    every library call releases the GIL). Returns the Summary: a Result per
    planned file, in the plan's order, and the folders that could not be
    listed. Files that fail are counted, not raised."""
    jobs = _args.positive_int(os.cpu_count() or 1 if jobs is None else jobs, "jobs")
    plan = plan_tree(
        src, dst, to, formats=formats, recursive=recursive, bitrate=bitrate, ppi=ppi,
        comment=comment, invert=invert,
    )  # fmt: skip
    jobs = min(jobs, max(1, len(plan.tasks)))
    if jobs == 1:
        results = [convert_task(task, plan.options) for task in plan.tasks]
    else:
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(lambda t: convert_task(t, plan.options), plan.tasks))
    return Summary(results, plan.unreadable_folders)
