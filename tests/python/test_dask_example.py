"""python/examples/dask_convert.py run as a user runs it: a folder of 20
prints converted by a Dask LocalCluster of two worker processes, every
output the decoded print, a damaged file reported with exit status 1."""

from __future__ import annotations

import os
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import lumora
from conftest import SOURCE_DIR

pytest.importorskip("distributed")
pytest.importorskip("dask.bag")

EXAMPLE = SOURCE_DIR / "python" / "examples" / "dask_convert.py"


def test_dask_example_converts_a_folder_of_20_prints(tmp_path, sample_pixels):
    src = tmp_path / "prints"
    expected = {}
    for i in range(20):
        pixels = numpy.ascontiguousarray(sample_pixels[i * 20 : i * 20 + 240, i * 25 : i * 25 + 200])
        name = f"hand{i % 2}/print{i:02}.wsq"
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_bytes(lumora.wsq.encode(pixels, bitrate=1.0))
        expected[name.replace(".wsq", ".png")] = name
    (src / "damaged.wsq").write_bytes(b"\xff\xa0 not a print")
    out = tmp_path / "out"

    run = subprocess.run(
        [sys.executable, EXAMPLE, src, out, "--to", "png", "--recursive", "--workers", "2"],
        capture_output=True, text=True, timeout=300, env=os.environ,
    )  # fmt: skip
    assert run.returncode == 1, run.stderr
    assert "21 files: 20 converted, 1 failed" in run.stdout
    assert f"failed {src / 'damaged.wsq'}: " in run.stderr

    written = sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file())
    assert written == sorted(expected)
    for png, wsq in expected.items():
        decoded, _ = lumora.read(src / wsq)
        assert numpy.array_equal(numpy.asarray(Image.open(out / png)), decoded), png
