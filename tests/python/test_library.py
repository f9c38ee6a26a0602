"""The C boundary: the prototypes against the header, the type table against the
library's catalogue, and the message when the library is missing."""

from __future__ import annotations

import ctypes
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from norvale import _lib, catalogue
from norvale.errors import ErrorCode

C_TYPES = {
    "uint8_t": ctypes.c_uint8,
    "uint16_t": ctypes.c_uint16,
    "uint32_t": ctypes.c_uint32,
    "int16_t": ctypes.c_int16,
    "int32_t": ctypes.c_int32,
    "double": ctypes.c_double,
}


def ctype_of(declaration: str) -> object:
    """The ctypes type of a C parameter or result declaration."""
    text = re.sub(r"\bconst\b", "", declaration).strip()
    if text.startswith("NV_TraceHandler"):
        return _lib.TraceHandler
    match = re.fullmatch(r"(\w+)\s*(\*?)\s*\w*", text)
    assert match, declaration
    base, pointer = match.groups()
    if base == "char" and pointer:
        return ctypes.c_char_p
    if base == "void" and pointer:
        return ctypes.c_void_p
    if base == "void":
        return None
    return ctypes.POINTER(C_TYPES[base]) if pointer else C_TYPES[base]


def header_prototypes(source: Path) -> dict[str, tuple[object, tuple[object, ...]]]:
    header = (source / "protocol/include/NorvaleProtocol.h").read_text()
    found = {}
    for result, name, params in re.findall(r"NV_API\s+([\w\s\*]+?)\s*(NV_\w+)\(([^)]*)\);", header):
        params = " ".join(params.split())
        args = () if params == "void" else tuple(ctype_of(p) for p in params.split(","))
        found[name] = (ctype_of(result), args)
    return found


def test_every_prototype_matches_the_header(source_dir: Path) -> None:
    header = header_prototypes(source_dir)
    assert len(header) > 100
    assert sorted(_lib.PROTOTYPES) == sorted(header)
    for name, declared in _lib.PROTOTYPES.items():
        assert declared == header[name], name
    lib = _lib.library()
    assert lib.NV_ReadAnalogInput.argtypes == list(header["NV_ReadAnalogInput"][1])


def test_type_table_matches_the_library_catalogue(source_dir: Path) -> None:
    text = (source_dir / "protocol/catalogue/nv_catalogue.hpp").read_text()
    rows = re.findall(
        r'\{(\d+), Family::\w+, Group::\w+, (\d+), (?:"([^"]*)"|\{\}), (?:"([^"]*)"|\{\}), \{([^}]*)\}', text
    )
    assert len(rows) > 20
    for code, width, description, model, by_sub_type in rows:
        entry = catalogue.TYPES.get(int(code))
        if not description:  # a code no node reports
            assert entry is None
            continue
        assert entry is not None, code
        assert (entry.description, entry.model) == (description, model), code
        assert entry.by_sub_type == tuple(re.findall(r'"([^"]*)"', by_sub_type)), code
        if int(width):
            assert entry.width == int(width), code


@pytest.mark.parametrize(
    "setting, expected",
    [
        ("/nonexistent/lib", "/nonexistent/lib/libNorvaleProtocol.so.0 (NV_LIBRARY_PATH): no such file"),
        ("{rack}", "demo.json (NV_LIBRARY_PATH): "),
    ],
    ids=["missing folder", "not a library"],
)
def test_a_missing_library_names_the_places_tried(source_dir: Path, setting: str, expected: str) -> None:
    # In a process of its own: this one has the library loaded.
    env = dict(os.environ, NV_LIBRARY_PATH=setting.format(rack=source_dir / "racks/demo.json"))
    run = subprocess.run(
        [sys.executable, "-c", "import norvale; norvale.version()"],
        env=env,
        capture_output=True,
        text=True,
        cwd=source_dir / "python",
    )
    assert run.returncode != 0
    assert "norvale._lib.LibraryNotFoundError: cannot load libNorvaleProtocol; tried:" in run.stderr
    assert expected in run.stderr
    assert "set NV_LIBRARY_PATH" in run.stderr


def test_error_codes_match_the_header(source_dir: Path) -> None:
    header = (source_dir / "protocol/include/NorvaleProtocol.h").read_text()
    defined = {name: int(value) for name, value in re.findall(r"#define NV_ERR_(\w+) (\d+)u", header)}
    assert {code.name: int(code) for code in ErrorCode} == defined
