"""Checks of the arguments handed to the library.

ctypes passes a Python int to a C integer parameter by keeping its low bits, so
a pattern of -1 would set every output and a node number of 65537 would ask
node 1. Every integer and every block of bytes the package hands to the library
goes through these checks first; they raise before anything is sent, naming the
argument.
"""

from __future__ import annotations

import operator
from typing import Iterable, Sequence, Union

#: Node numbers the library serves (its node table).
NODE_MAX = 255
#: A slot goes out as one byte: module positions 0 to 9, the base's record 81.
SLOT_MAX = 255

U8_MAX = 0xFF
U16_MAX = 0xFFFF
U32_MAX = 0xFFFF_FFFF
I32_MIN, I32_MAX = -(2**31), 2**31 - 1

#: What may stand for a block of bytes.
ByteData = Union[bytes, bytearray, memoryview, Sequence[int]]


def whole(name: str, value: object) -> int:
    """``value`` as a plain int; TypeError, naming ``name``, for anything that is
    not an integer (a float, a text, a bool)."""
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return operator.index(value)  # type: ignore[arg-type]


def integer(name: str, value: object, low: int, high: int, detail: str = "") -> int:
    """``value`` as a plain int when it is a whole number from ``low`` to ``high``.

    Raises TypeError as :func:`whole` and ValueError, naming ``name``, for a
    number out of range; ``detail`` is added to that message in parentheses."""
    number = whole(name, value)
    if not low <= number <= high:
        extra = f" ({detail})" if detail else ""
        raise ValueError(f"{name} must be {low}..{high}{extra}, got {number}")
    return number


def u8(name: str, value: object) -> int:
    """An unsigned 8-bit argument."""
    return integer(name, value, 0, U8_MAX)


def u32(name: str, value: object) -> int:
    """An unsigned 32-bit argument."""
    return integer(name, value, 0, U32_MAX)


def i32(name: str, value: object) -> int:
    """A signed 32-bit argument."""
    return integer(name, value, I32_MIN, I32_MAX)


def node(value: object, name: str = "node") -> int:
    """A node number, 0 to 255."""
    return integer(name, value, 0, NODE_MAX)


def slot(value: object, name: str = "slot") -> int:
    """A slot (module position, or 81 for the base's record)."""
    return integer(name, value, 0, SLOT_MAX)


def bits(name: str, value: object, width: int, what: str) -> int:
    """A pattern of ``width`` bits (``what`` says whose: "8 points")."""
    return integer(name, value, 0, (1 << width) - 1, what)


def choice(name: str, value: object, allowed: Iterable[int]) -> int:
    """An integer that must be one of ``allowed``."""
    options = sorted(allowed)
    number = integer(name, value, options[0], options[-1])
    if number not in options:
        raise ValueError(f"{name} must be one of {', '.join(map(str, options))}, got {number}")
    return number


def integers(name: str, values: Iterable[object], low: int, high: int) -> list[int]:
    """Every entry of ``values`` checked as :func:`integer`, named ``name[i]``."""
    if isinstance(values, (str, bytes)):
        raise TypeError(f"{name} must be a sequence of ints, not {type(values).__name__}")
    return [integer(f"{name}[{i}]", v, low, high) for i, v in enumerate(values)]


def count(name: str, length: int, limit: int, unit: str) -> int:
    """A number of entries that goes to the library as one count (at most ``limit``)."""
    if length > limit:
        raise ValueError(f"{name} holds at most {limit} {unit}, got {length}")
    return length


def byte_data(name: str, data: ByteData, limit: int | None = None) -> bytes:
    """Bytes (or a sequence of byte values) as bytes, at most ``limit`` of them."""
    if isinstance(data, str):
        raise TypeError(f"{name} must be bytes, not str (encode it first)")
    if isinstance(data, (bytes, bytearray, memoryview)):
        values = bytes(data)
    else:
        values = bytes(integers(name, data, 0, U8_MAX))
    if limit is not None:
        count(name, len(values), limit, "bytes")
    return values
