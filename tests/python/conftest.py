"""Shared fixtures of the Python package's tests.

The package comes from python/ in the source tree (unless NV_PYTHON_INSTALLED
asks for the installed one), the library and nodesim from the build tree: set
NV_LIBRARY_PATH and NODESIM, or build/ is taken. Everything runs inside
scripts/netns-run: queries broadcast.
"""

from __future__ import annotations

import os
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("NV_BUILD_DIR", SOURCE / "build"))

# Absolute: some tests run programs in other folders.
for variable, default in (
    ("NV_LIBRARY_PATH", BUILD / "protocol"),
    ("NODESIM", BUILD / "sim" / "nodesim"),
    ("NODESIM_RACK", SOURCE / "racks" / "demo.json"),
):
    os.environ[variable] = str(Path(os.environ.get(variable) or default).resolve())
if not os.environ.get("NV_PYTHON_INSTALLED"):
    sys.path.insert(0, str(SOURCE / "python"))

pytest_plugins = ["norvale.testing"]


@pytest.fixture(scope="session")
def source_dir() -> Path:
    return SOURCE
