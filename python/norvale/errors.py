"""The library's failures as Python exceptions and values."""

from __future__ import annotations

from dataclasses import dataclass
from enum import IntEnum

from . import _lib


class ErrorCode(IntEnum):
    """The library's error codes (the header's NV_ERR_ names without the prefix);
    1 to 3 are a node's refusal status."""

    NONE = 0x0000
    IMPROPER_LENGTH = 0x0001
    IMPROPER_COMMAND = 0x0002
    MODULE_NOT_PRESENT = 0x0003
    NO_MEMORY = 0xA000
    GENERAL_SOCKET = 0xA001
    NO_REPLY = 0xA002
    RECEIVE = 0xA003
    BLOCK_FULL = 0xA004
    TIMEOUT = 0xA005
    SEARCH_TABLE_FULL = 0xA006
    ADDRESS_TOO_LONG = 0xA007
    ADDRESS_NOT_FOUND = 0xA008
    SEND_FAILED = 0xA009
    RECEIVE_FAILED = 0xA00A
    CREATE_MUTEX = 0xA00B
    RELEASE_MUTEX = 0xA00C
    SOCKET_STARTUP = 0xA00D
    INVALID_PROTOCOL = 0xA00E
    FAMILY_UNSUPPORTED = 0xA00F
    CREATE_SOCKET = 0xA010
    SET_BROADCAST = 0xA011
    BIND_IPX = 0xA012
    BIND_UDP = 0xA013
    DIGITAL_READ_TYPE = 0xA100
    DIGITAL_WRITE_TYPE = 0xA101
    ANALOG_TYPE = 0xA102
    RESERVED_A103 = 0xA103
    NODE_NOT_FOUND = 0xA200
    MODULE_NOT_FOUND = 0xA201
    LOCK_TIMEOUT = 0xA202
    NODE_SILENT = 0xA203


def error_name(code: int) -> str:
    """The header's name of an error code ("NV_ERR_NODE_SILENT"), or ""."""
    try:
        return f"NV_ERR_{ErrorCode(code).name}"
    except ValueError:
        return ""


class NorvaleError(Exception):
    """A library call failed.

    ``code`` is the library's error code (a node's refusal status 1 to 3, or one
    of the 0xA0xx to 0xA2xx codes), ``text`` its message, ``file`` the name of the
    source part that raised it (``"readdigital"``, ``"level0"``, ...), ``line``
    its source line, ``call`` the C function that failed and ``name`` the code's
    name in the header (``"NV_ERR_TIMEOUT"``; the library's text is empty for a
    few codes).
    """

    def __init__(self, call: str, code: int, text: str, file: str = "", line: int = 0) -> None:
        self.call = call
        self.code = code
        self.text = text
        self.file = file
        self.line = line
        self.name = error_name(code)
        where = f" in {file}" + (f" line {line}" if line else "") if file else ""
        label = f"0x{code:04X} {self.name}" if self.name else f"0x{code:04X}"
        super().__init__(f"{call} failed: error {code} ({label}) {text!r}{where}")


@dataclass(frozen=True)
class ModuleError:
    """The outcome an update cycle recorded for one module (a value, not raised)."""

    node: int
    slot: int
    code: int
    text: str

    @property
    def name(self) -> str:
        """The code's name in the header ("NV_ERR_NODE_SILENT")."""
        return error_name(self.code)

    def __str__(self) -> str:
        return f"node {self.node} slot {self.slot}: error {self.code} (0x{self.code:04X} {self.name}) {self.text!r}"


def last_error(call: str) -> NorvaleError:
    """The process's last-error record as an exception; read right after a failure.

    The record is shared by every thread (see the package's notes on threads), so
    it is read at once, on the thread that saw the failure.
    """
    lib = _lib.library()
    code = int(lib.NV_GetLastErrorCode())
    text = _lib.text(lib.NV_GetLastErrorCodeString())
    file = _lib.text(lib.NV_GetLastErrorFile())
    line = int(lib.NV_GetLastErrorLineNumber())
    return NorvaleError(call, code, text, file, line)


def check(result: int, call: str) -> int:
    """Returns a call's result, or raises its failure when it is 0."""
    if result == 0:
        raise last_error(call)
    return result
