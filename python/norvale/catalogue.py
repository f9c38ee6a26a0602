"""Module type codes: their kind, width, description and model names."""

from __future__ import annotations

from dataclasses import dataclass
from enum import Enum


class Kind(Enum):
    """What a module does; selects the operations of its object."""

    BASE = "base"
    DIGITAL_INPUT = "digital input"
    DIGITAL_OUTPUT = "digital output"
    ANALOG_INPUT = "analog input"
    ANALOG_OUTPUT = "analog output"
    PULSE_COUNTER = "pulse counter"
    HS_COUNTER = "high-speed counter"
    SERIAL = "serial"
    SDS_MASTER = "SDS master"
    NV6730 = "NV6730 panel"
    POINT_DISPLAY = "point display"
    NV6770 = "NV6770 panel"
    NV6790 = "NV6790 panel"
    NV6915 = "NV6915 panel"
    UNKNOWN = "unknown"


@dataclass(frozen=True)
class ModuleType:
    """One type code: ``width`` is the points of a digital type, the channels of an
    analog one, the ports of a serial module, else 0. ``model`` names every
    sub-type's model when set, else ``by_sub_type[k - 1]`` names sub-type k's."""

    code: int
    kind: Kind
    width: int
    description: str
    model: str = ""
    by_sub_type: tuple[str, ...] = ()


UNKNOWN_DESCRIPTION = "Unknown Module Type"
UNKNOWN_MODEL = "Unknown"

_K = Kind
TYPES: dict[int, ModuleType] = {
    t.code: t
    for t in (
        ModuleType(0, _K.BASE, 0, "BaseComm", "BaseComm"),
        ModuleType(1, _K.DIGITAL_INPUT, 8, "8 Digital Input", "", ("NV5966", "NV5967", "NV5962")),
        ModuleType(2, _K.DIGITAL_INPUT, 16, "16 Digital Input"),
        ModuleType(3, _K.DIGITAL_INPUT, 24, "24 Digital Input"),
        ModuleType(4, _K.DIGITAL_INPUT, 32, "32 Digital Input"),
        ModuleType(5, _K.DIGITAL_INPUT, 4, "4 Digital Input", "", ("NV5963",)),
        ModuleType(8, _K.DIGITAL_OUTPUT, 4, "4 Digital Output", "", ("NV5831",)),
        ModuleType(9, _K.DIGITAL_OUTPUT, 8, "8 Digital Output", "", ("NV5836", "NV5837", "NV5839")),
        ModuleType(10, _K.DIGITAL_OUTPUT, 16, "16 Digital Output"),
        ModuleType(11, _K.DIGITAL_OUTPUT, 24, "24 Digital Output"),
        ModuleType(12, _K.DIGITAL_OUTPUT, 32, "32 Digital Output"),
        ModuleType(16, _K.ANALOG_INPUT, 2, "2 Analog Input"),
        ModuleType(17, _K.ANALOG_INPUT, 4, "4 Analog Input", "NV6188"),
        ModuleType(18, _K.ANALOG_INPUT, 8, "8 Analog Input", "", ("NV6187", "NV6193")),
        ModuleType(19, _K.ANALOG_INPUT, 16, "16 Analog Input", "NV6185"),
        ModuleType(24, _K.ANALOG_OUTPUT, 2, "2 Analog Output", "NV6051"),
        ModuleType(25, _K.ANALOG_OUTPUT, 4, "4 Analog Output", "NV6053"),
        ModuleType(26, _K.ANALOG_OUTPUT, 8, "8 Analog Output", "NV6057"),
        ModuleType(80, _K.PULSE_COUNTER, 0, "Dual Pulse Counter", "NV5975"),
        ModuleType(82, _K.HS_COUNTER, 0, "Dual High Speed Pulse Counter", "NV5978"),
        ModuleType(112, _K.SERIAL, 2, "2 Serial Port", "NV6375"),
        ModuleType(113, _K.SERIAL, 4, "4 Serial Port"),
        ModuleType(120, _K.SDS_MASTER, 0, "SDS Master", "SDS Master"),
        ModuleType(128, _K.NV6730, 0, "NV6730", "NV6730"),
        ModuleType(132, _K.POINT_DISPLAY, 0, "NV6751", "NV6751"),
        ModuleType(133, _K.POINT_DISPLAY, 0, "NV6752", "NV6752"),
        ModuleType(136, _K.NV6770, 0, "NV6770", "NV6770"),
        ModuleType(137, _K.NV6790, 0, "NV6790", "NV6790"),
        ModuleType(185, _K.NV6915, 0, "NV6915", "NV6915"),
    )
}


def kind(code: int) -> Kind:
    """The kind of a type code (``Kind.UNKNOWN`` for a code no node reports)."""
    entry = TYPES.get(code)
    return entry.kind if entry else Kind.UNKNOWN


def width(code: int) -> int:
    """Points, channels or ports of a type code; 0 for the other kinds."""
    entry = TYPES.get(code)
    return entry.width if entry else 0


def description(code: int) -> str:
    """What programs call a type code."""
    entry = TYPES.get(code)
    return entry.description if entry else UNKNOWN_DESCRIPTION


def model(code: int, sub_type: int) -> str:
    """The model name of a type code and sub-type (module byte a)."""
    entry = TYPES.get(code)
    if entry is None:
        return UNKNOWN_MODEL
    if entry.model:
        return entry.model
    if 1 <= sub_type <= len(entry.by_sub_type) and entry.by_sub_type[sub_type - 1]:
        return entry.by_sub_type[sub_type - 1]
    return UNKNOWN_MODEL
