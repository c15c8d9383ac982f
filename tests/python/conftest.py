"""Shared fixtures: the source tree's sample print and test data, lumora-cli
(the peer whose outputs the package must match) and a few distinct prints."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import numpy
import pytest

import lumora

SOURCE_DIR = Path(os.environ.get("LUMORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
SAMPLE = SOURCE_DIR / "samples" / "print-500ppi.wsq"
DATA = SOURCE_DIR / "tests" / "data"


@pytest.fixture(scope="session")
def sample_bytes() -> bytes:
    return SAMPLE.read_bytes()


@pytest.fixture(scope="session")
def sample_pixels(sample_bytes: bytes) -> numpy.ndarray:
    return lumora.wsq.decode(sample_bytes)[0]


class Cli:
    """lumora-cli run as a user runs it."""

    def __init__(self, program: str) -> None:
        self.program = program

    def run(self, *args: str | os.PathLike[str]) -> subprocess.CompletedProcess[str]:
        result = subprocess.run(
            [self.program, *map(str, args)], capture_output=True, text=True, timeout=300
        )
        assert result.returncode == 0, f"lumora-cli {args} failed: {result.stderr}"
        return result

    def info(self, path: Path) -> dict:
        return json.loads(self.run("info", "--json", path).stdout)


@pytest.fixture(scope="session")
def cli() -> Cli:
    program = os.environ.get("LUMORA_CLI")
    if not program or not os.access(program, os.X_OK):
        pytest.skip("lumora-cli is not built (LUMORA_CLI)")
    return Cli(program)


@pytest.fixture(scope="session")
def prints(sample_pixels: numpy.ndarray) -> list[bytes]:
    """Eight distinct WSQ streams: the sample print turned, flipped and cut,
    at different rates."""
    p = sample_pixels
    images = [p, p[::-1], p[:, ::-1], p.T, p[100:600, 50:700], p[::2, ::2], p[::-1, ::-1].T, p[:400]]
    rates = [0.75, 1.5, 0.5, 2.25, 0.75, 1.0, 3.0, 0.6]
    return [lumora.wsq.encode(image, bitrate=rate) for image, rate in zip(images, rates)]
