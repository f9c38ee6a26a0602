"""Module objects of direct mode: one class per kind, each with its operations.

Every operation is one exchange with the node (``timeout_ms`` x ``retries`` at
most) and raises :class:`~norvale.NorvaleError` when the node refused it or no
usable reply came.
"""

from __future__ import annotations

import ctypes
from ctypes import c_double, c_int32, c_uint8, c_uint16, c_uint32
from dataclasses import dataclass
from typing import Any, Sequence

from . import _checks, _lib, catalogue
from ._checks import ByteData
from .catalogue import Kind
from .errors import check

#: Baud rates of serial ports and the codes the library takes for them.
BAUD_CODES = {300: 1, 1200: 2, 2400: 3, 4800: 4, 9600: 5, 19200: 6, 38400: 7}
#: Parity names and their codes.
PARITY_CODES = {"none": 0, "odd": 1, "even": 2}


#: Data bits and stop bits a serial port takes.
DATA_BITS = (7, 8)
STOP_BITS = (1, 2)
#: Range codes of an analog output channel (0: 0-5 V, 1: 0-10 V, 2: +-5 V, 3: +-10 V).
RANGE_CODES = range(4)
#: Characters of a panel's text line.
TEXT_LINE_CHARS = 20


def serial_codes(baud: int, data_bits: int, parity: str, stop_bits: int) -> tuple[int, int, int, int]:
    """The library's codes of a serial port's settings: baud code, data bits,
    parity code, stop bits."""
    _checks.choice("baud", baud, BAUD_CODES)
    if parity not in PARITY_CODES:
        raise ValueError(f"parity must be one of {', '.join(PARITY_CODES)}, got {parity!r}")
    bits = _checks.choice("data_bits", data_bits, DATA_BITS)
    stop = _checks.choice("stop_bits", stop_bits, STOP_BITS)
    return BAUD_CODES[baud], bits, PARITY_CODES[parity], stop


def output_pattern(name: str, value: object, type_code: int) -> int:
    """A digital output pattern: as many bits as the type has points (32 for a
    type that is no output, which the library then refuses)."""
    points = catalogue.width(type_code) if catalogue.kind(type_code) is Kind.DIGITAL_OUTPUT else 32
    return _checks.bits(name, value, points, f"{points} points")


def analog_counts(name: str, values: Sequence[int], type_code: int) -> list[int]:
    """One 16-bit count (0 to 65535) per channel of an analog output type."""
    channels = catalogue.width(type_code)
    if isinstance(values, (str, bytes)) or not hasattr(values, "__len__"):
        raise TypeError(f"{name} must be a sequence of ints, not {type(values).__name__}")
    if len(values) != channels:
        raise ValueError(f"{catalogue.description(type_code)} takes {channels} values, got {len(values)}")
    return _checks.integers(name, values, 0, _checks.U16_MAX)


def text_line(text: str) -> bytes:
    """A panel's text line as the library takes it: up to 20 Latin-1 characters,
    no NUL (the library stops reading there)."""
    if not isinstance(text, str):
        raise TypeError(f"text must be str, not {type(text).__name__}")
    if len(text) > TEXT_LINE_CHARS:
        raise ValueError(f"text holds at most {TEXT_LINE_CHARS} characters, got {len(text)}")
    if "\0" in text:
        raise ValueError("text must not hold a NUL character")
    return text.encode("latin-1")


def call(name: str, *arguments: Any) -> int:
    """Calls a library function; raises its failure when it returns 0."""
    return check(getattr(_lib.library(), name)(*arguments), name)


def read_word(name: str, *arguments: Any) -> int:
    """Calls a function whose last argument is a ``uint32_t*`` result; returns it."""
    value = c_uint32()
    call(name, *arguments, ctypes.byref(value))
    return value.value


def u8_array(data: bytes | Sequence[int], size: int | None = None) -> ctypes.Array[c_uint8]:
    """Bytes as a C array (of ``size`` entries when given, zero-filled)."""
    values = bytes(data)
    return (c_uint8 * (size if size is not None else max(len(values), 1)))(*values)


@dataclass(frozen=True)
class ModuleInfo:
    """What a query reports of one module."""

    node: int
    position: int
    type_code: int
    sub_type: int
    byte_b: int

    def __post_init__(self) -> None:
        # The calls of the module's object take these as they are.
        _checks.node(self.node)
        _checks.slot(self.position, "position")
        for name in ("type_code", "sub_type", "byte_b"):
            _checks.u8(name, getattr(self, name))

    @property
    def kind(self) -> Kind:
        return catalogue.kind(self.type_code)

    @property
    def description(self) -> str:
        return catalogue.description(self.type_code)

    @property
    def model(self) -> str:
        return catalogue.model(self.type_code, self.sub_type)

    def __str__(self) -> str:
        return f"{self.position}: type {self.type_code} {self.description} ({self.model})"


class Module:
    """A module of a node; the base class of every kind's object."""

    def __init__(self, info: ModuleInfo) -> None:
        self.info = info

    @property
    def node(self) -> int:
        """The node's number."""
        return self.info.node

    @property
    def position(self) -> int:
        """The module's position (its slot), 0 to 9."""
        return self.info.position

    @property
    def type_code(self) -> int:
        return self.info.type_code

    @property
    def description(self) -> str:
        """What programs call the type ("8 Digital Input")."""
        return self.info.description

    @property
    def model(self) -> str:
        """The model name ("NV5966"; "Unknown" when the sub-type names none)."""
        return self.info.model

    def __repr__(self) -> str:
        return f"<{type(self).__name__} node {self.node} {self.info}>"

    def _args(self) -> tuple[int, int]:
        return self.node, self.position


class DigitalInput(Module):
    """A digital input module (type codes 1 to 5): bit k of a value is point k."""

    @property
    def points(self) -> int:
        return catalogue.width(self.type_code)

    def read(self) -> int:
        """The present state of the inputs."""
        return read_word("NV_ReadDigitalInput", *self._args(), self.type_code)

    def read_latched(self) -> int:
        """The latched state of the inputs."""
        return read_word("NV_ReadLatchedDigitalInput", *self._args(), self.type_code)


class DigitalOutput(Module):
    """A digital output module (type codes 8 to 12): bit k of a pattern is point k."""

    @property
    def points(self) -> int:
        return catalogue.width(self.type_code)

    def write(self, pattern: int) -> None:
        """Sets the outputs to ``pattern`` (0 to 2**points - 1)."""
        pattern = output_pattern("pattern", pattern, self.type_code)
        call("NV_WriteDigitalOutput", *self._args(), self.type_code, pattern)

    def read_back(self) -> int:
        """The pattern the outputs hold."""
        return read_word("NV_ReadDigitalOutput", *self._args(), self.type_code)

    def set_fail_safe(self, pattern: int, lead_byte: int = 0, trail_byte: int = 0) -> None:
        """Sends the module its fail-safe setting: ``pattern`` as wide as the
        outputs, the two bytes (0 to 255) passed on as they are."""
        pattern = output_pattern("pattern", pattern, self.type_code)
        lead_byte, trail_byte = _checks.u8("lead_byte", lead_byte), _checks.u8("trail_byte", trail_byte)
        call("NV_SetUpDigitalOutputFailSafe", *self._args(), self.type_code, lead_byte, pattern, trail_byte)


class AnalogInput(Module):
    """An analog input module (type codes 16 to 19): one 16-bit count per channel."""

    @property
    def channels(self) -> int:
        return catalogue.width(self.type_code)

    def read(self) -> list[int]:
        """Every channel's count."""
        values = (c_uint16 * 16)()
        call("NV_ReadAnalogInput", *self._args(), self.type_code, values)
        return list(values[: self.channels])


class AnalogOutput(Module):
    """An analog output module (type codes 24 to 26)."""

    @property
    def channels(self) -> int:
        return catalogue.width(self.type_code)

    def write(self, values: Sequence[int]) -> None:
        """Sets every channel: ``values`` holds exactly one count (0 to 65535) per channel."""
        counts = analog_counts("values", values, self.type_code)
        call("NV_WriteAnalogOutput", *self._args(), self.type_code, (c_uint16 * 16)(*counts))

    def configure(self, ranges: Sequence[int]) -> None:
        """Range codes of channels 0 to 3 (0: 0-5 V, 1: 0-10 V, 2: +-5 V, 3: +-10 V);
        channels left out get 0."""
        r = _checks.integers("ranges", ranges, RANGE_CODES[0], RANGE_CODES[-1])
        _checks.count("ranges", len(r), 4, "range codes")
        r += [0] * (4 - len(r))
        call("NV_ConfigAnalogOutput", *self._args(), self.type_code, *r)


@dataclass(frozen=True)
class PulseCounts:
    """A pulse counter's reading: both channels' counts and its input byte."""

    counts: tuple[int, int]
    inputs: int

    @classmethod
    def decode(cls, raw: ctypes.Array[c_uint8], inputs: int) -> PulseCounts:
        """From the 8 count bytes (channel 1 then 2, most significant first)."""
        data = bytes(raw)
        return cls((int.from_bytes(data[:4], "big"), int.from_bytes(data[4:8], "big")), inputs)


@dataclass(frozen=True)
class HsCounts:
    """A high-speed counter's reading: its count, the two further bytes, the input
    and mode state bytes."""

    count: int
    further: bytes
    inputs: int
    mode: int


def signed_count(raw: ctypes.Array[c_uint8]) -> int:
    """A high-speed counter's 4 count bytes, most significant first, as a signed number."""
    return int.from_bytes(bytes(raw), "big", signed=True)


def counter_bytes(hardware_flags: object, filter1: object, filter2: object) -> tuple[int, int, int]:
    """A pulse counter's configuration, checked."""
    return _checks.u8("hardware_flags", hardware_flags), _checks.u8("filter1", filter1), _checks.u8("filter2", filter2)


def hs_configuration(mode: object, flags: object, preset: object) -> tuple[int, int, int]:
    """A high-speed counter's configuration, checked."""
    return _checks.u8("mode", mode), _checks.u8("flags", flags), _checks.i32("preset", preset)


def hs_output_range(output: object, minimum: object, maximum: object) -> tuple[int, int, int]:
    """A high-speed counter's output range, checked (the library refuses an
    output other than 1 or 2 itself)."""
    return _checks.u8("output", output), _checks.i32("minimum", minimum), _checks.i32("maximum", maximum)


class PulseCounter(Module):
    """The dual pulse counter (type code 80)."""

    def read(self, control: int = 0) -> PulseCounts:
        """Both channels' counts; ``control`` (a byte) goes to the module with the request."""
        control = _checks.u8("control", control)
        raw = (c_uint8 * 8)()
        inputs = c_uint32()
        call("NV_Read_Counter", *self._args(), control, raw, ctypes.byref(inputs))
        return PulseCounts.decode(raw, inputs.value)

    def configure(self, hardware_flags: int, filter1: int = 0, filter2: int = 0) -> None:
        """Its hardware flags and the input filters of channels 1 and 2 (bytes)."""
        hardware_flags, filter1, filter2 = counter_bytes(hardware_flags, filter1, filter2)
        call("NV_Configure_Counter", *self._args(), hardware_flags, filter1, filter2)


class HsCounter(Module):
    """The dual high-speed counter (type code 82)."""

    def read(self) -> HsCounts:
        """The count (signed, 32 bits), the further bytes and the state bytes."""
        count = (c_uint8 * 4)()
        further = (c_uint8 * 2)()
        inputs, mode = c_uint32(), c_uint32()
        call("NV_Read_HS_Counter", *self._args(), count, further, ctypes.byref(inputs), ctypes.byref(mode))
        return HsCounts(signed_count(count), bytes(further), inputs.value, mode.value)

    def configure(self, mode: int, flags: int, preset: int = 0) -> None:
        """Its mode and flags (bytes) and signed 32-bit preset."""
        mode, flags, preset = hs_configuration(mode, flags, preset)
        call("NV_Configure_HS_Counter", *self._args(), mode, flags, ctypes.byref(c_int32(preset)))

    def set_output_range(self, output: int, minimum: int, maximum: int) -> None:
        """The count range (signed 32-bit limits) in which output 1 or 2 is on."""
        output, minimum, maximum = hs_output_range(output, minimum, maximum)
        call(
            "NV_HS_SendOutput_Range_Counter",
            *self._args(),
            output,
            ctypes.byref(c_int32(minimum)),
            ctypes.byref(c_int32(maximum)),
        )


@dataclass(frozen=True)
class SerialRead:
    """Characters a serial port received, and its status byte."""

    data: bytes
    status: int


class SerialPort:
    """One serial port: the base's (slot 81, port 0) or a serial module's (from 1)."""

    def __init__(self, node: int, slot: int, type_code: int, port: int) -> None:
        self.node, self.slot = _checks.node(node), _checks.slot(slot)
        self.type_code, self.port = _checks.u8("type_code", type_code), _checks.u8("port", port)

    def __repr__(self) -> str:
        return f"<SerialPort node {self.node} slot {self.slot} port {self.port}>"

    def _args(self) -> tuple[int, int, int, int]:
        return self.node, self.slot, self.type_code, self.port

    def read(self) -> bytes:
        """The characters received since the last read."""
        return self.read_with_status().data

    def read_with_status(self) -> SerialRead:
        """The characters received and the port's status."""
        count, status = c_uint8(), c_uint8()
        data = (c_uint8 * _lib.SERIAL_READ_BYTES)()
        call("NV_ReadSerialData", *self._args(), ctypes.byref(count), ctypes.byref(status), data)
        return SerialRead(bytes(data[: min(count.value, _lib.SERIAL_READ_BYTES)]), status.value)

    def write(self, data: ByteData) -> int:
        """Sends all of ``data``, in requests of 48 characters; returns the last write status."""
        data = _checks.byte_data("data", data)
        status = c_uint8()
        for start in range(0, len(data), _lib.SERIAL_WRITE_BYTES):
            chunk = data[start : start + _lib.SERIAL_WRITE_BYTES]
            call("NV_WriteSerialData", *self._args(), len(chunk), u8_array(chunk), ctypes.byref(status))
        return status.value

    def configure(self, baud: int = 9600, data_bits: int = 8, parity: str = "none", stop_bits: int = 1) -> None:
        """Sets the port's baud rate (300 to 38400), data bits (7 or 8), parity
        ("none", "odd", "even") and stop bits (1 or 2)."""
        call("NV_ConfigureSerialPort", *self._args(), *serial_codes(baud, data_bits, parity, stop_bits))

    def enable_receiver(self, enable: bool = True) -> None:
        """Switches the port's receiver on or off."""
        call("NV_EnableReceiver", *self._args(), 1 if enable else 0)


class SerialModule(Module):
    """A serial module (type codes 112 and 113): its ports are numbered from 1."""

    @property
    def ports(self) -> int:
        return catalogue.width(self.type_code)

    def port(self, number: int) -> SerialPort:
        """Port ``number`` (1 to :attr:`ports`)."""
        number = _checks.integer("number", number, 1, self.ports, f"{self.description} has ports 1 to {self.ports}")
        return SerialPort(self.node, self.position, self.type_code, number)


class SdsMaster(Module):
    """The SDS fieldbus master (type code 120). Requests are bytes passed on as
    they are, at most 255 per call (one request carries them whole); answers are
    bytes."""

    def _answer(self, name: str, data: ByteData | None) -> bytes:
        count = c_uint16()
        answer = (c_uint16 * _lib.SDS_ANSWER_VALUES)()
        if data is None:
            call(name, *self._args(), ctypes.byref(count), answer)
        else:
            request = _checks.byte_data("data", data, _lib.SDS_REQUEST_BYTES)
            call(name, *self._args(), len(request), u8_array(request), ctypes.byref(count), answer)
        return bytes(v & 0xFF for v in answer[: min(count.value, _lib.SDS_ANSWER_VALUES)])

    def exchange(self, data: ByteData) -> bytes:
        """Exchanges I/O data (at most 255 bytes) with the fieldbus."""
        request = _checks.byte_data("data", data, _lib.SDS_REQUEST_BYTES)
        count = c_uint8()
        answer = (c_uint16 * _lib.SDS_ANSWER_VALUES)()
        call("NV_Send_Receive_SDS_Data", *self._args(), len(request), u8_array(request), ctypes.byref(count), answer)
        return bytes(v & 0xFF for v in answer[: count.value])

    def status_tables(self) -> bytes:
        """The master's status tables."""
        return self._answer("NV_Read_Status_Tables", None)

    def read_device(self, data: ByteData) -> bytes:
        """A device read as ``data`` (at most 255 bytes) describes."""
        return self._answer("NV_Read_SDS_Device", data)

    def status_diag(self, data: ByteData) -> bytes:
        """A status or diagnostics request (at most 255 bytes)."""
        return self._answer("NV_SDS_Status_Diag", data)

    def service_request(self, data: ByteData) -> bytes:
        """A service request (at most 255 bytes)."""
        return self._answer("NV_SDS_Service_Request", data)

    def io_server_config(self, data: ByteData) -> bytes:
        """An I/O server configuration (at most 255 bytes)."""
        return self._answer("NV_SDS_IO_Server_Config", data)

    def cancel_special_request(self) -> None:
        """Cancels the special request the master is working on."""
        call("NV_SDS_Cancel_Special_Request", *self._args())


class PanelCalls:
    """What the panel operations of both modes share: the calls are named by the
    model (``NV_<prefix>_<operation>``, buffered ``NV_Buffered_<prefix>_...``) and
    take the node first."""

    node: int
    _prefix = ""
    _function_prefix = "NV"
    _read_configuration = "ReadConfiguration"

    def _call(self, operation: str, *arguments: Any) -> int:
        return call(f"{self._function_prefix}_{self._prefix}_{operation}", self.node, *arguments)

    def _read_byte(self, operation: str) -> int:
        value = c_uint8()
        self._call(operation, ctypes.byref(value))
        return value.value


class TextLines(PanelCalls):
    """The text lines of the NV6770 (2), NV6790 (4) and NV6915 (2)."""

    _lines = 2

    def _line(self, line: object) -> int:
        if not self._lines:
            raise ValueError(f"the {self._prefix} has no text lines")
        return _checks.integer("line", line, 0, self._lines - 1, f"the {self._prefix} has {self._lines} lines")

    def show_text(self, line: int, text: str) -> None:
        """Shows ``text`` (up to 20 Latin-1 characters, padded with spaces) on
        ``line`` (0: top)."""
        self._call("SendTextDisplayMessage", self._line(line), text_line(text))


class Buttons(PanelCalls):
    """The configuration and forced buttons of the NV6730, NV6770 and NV6915."""

    def configure(self, configuration: int) -> None:
        """Writes the panel's configuration byte."""
        self._call("ConfigurePanel", _checks.u8("configuration", configuration))

    def force_buttons(self, mode: int, buttons: int) -> None:
        """Forces buttons (mode 0x80 set, 0x40 or, 0x20 and); bit i is button i+1."""
        self._call("ForceButtons", _checks.u8("mode", mode), _checks.u8("buttons", buttons))

    def read_configuration(self) -> int:
        """The panel's configuration byte."""
        return self._read_byte(self._read_configuration)


class Panel(Module, PanelCalls):
    """An operator panel: the node's attached panel, addressed by node."""


class Nv6730(Panel, Buttons):
    """The NV6730 push-button panel (type code 128)."""

    _prefix = "NV6730"
    _read_configuration = "ReadPanelConfiguration"

    def status_control(self, led_on: int = 0, light_on: int = 0, led_flash: int = 0, light_flash: int = 0) -> int:
        """Sets LEDs and lights (one byte each); returns the buttons that are on."""
        control = [
            _checks.u8(name, value)
            for name, value in (
                ("led_on", led_on),
                ("light_on", light_on),
                ("led_flash", led_flash),
                ("light_flash", light_flash),
            )
        ]
        status = c_uint8()
        self._call("StatusControl", u8_array(control), ctypes.byref(status))
        return status.value


@dataclass(frozen=True)
class Point:
    """A display point's status and its two values."""

    status: int
    first: int
    second: int


class PointDisplay(Panel):
    """The NV6751 and NV6752 point displays (type codes 132, 133). Points are
    numbered 0 to 255. The NV6751 carries values 0 to 65535; the NV6752 takes
    0 to 99999999 and refuses other values (NorvaleError, improper length)."""

    def __init__(self, info: ModuleInfo) -> None:
        super().__init__(info)
        self._prefix = catalogue.model(info.type_code, 0)  # NV6751 or NV6752

    def _value(self, name: str, value: object) -> int:
        # The NV6751 sends the low 16 bits of a value: a wider one would change silently.
        if self._prefix == "NV6751":
            return _checks.integer(name, value, 0, _checks.U16_MAX, "NV6751 values are 16 bits")
        return _checks.i32(name, value)

    def read_set_points(self, points: Sequence[int]) -> list[int]:
        """The set points of ``points`` (at most 255 of them)."""
        numbers = _checks.integers("points", points, 0, _checks.U8_MAX)
        _checks.count("points", len(numbers), _checks.U8_MAX, "points")
        values = (c_int32 * max(len(numbers), 1))()
        self._call("ReadSetPoint", len(numbers), u8_array(numbers), values)
        return list(values[: len(numbers)])

    def write_display(self, values: dict[int, int]) -> None:
        """Shows each value at its point."""
        points = [_checks.u8("point", point) for point in values]
        _checks.count("values", len(points), _checks.U8_MAX, "points")
        shown = [self._value(f"values[{point}]", value) for point, value in values.items()]
        numbers = (c_int32 * max(len(points), 1))(*shown)
        self._call("WriteDisplayPoint", len(points), u8_array(points), numbers)

    def force_set_point(self, point: int, value: int) -> None:
        """Sets the set point of ``point``."""
        self._call("ForceSetPoint", _checks.u8("point", point), self._value("value", value))

    def configure_point(self, config1: int, config2: int, first: int, second: int) -> None:
        """The two configuration bytes and two values of a point."""
        config = _checks.u8("config1", config1), _checks.u8("config2", config2)
        self._call("ConfigurePoint", *config, self._value("first", first), self._value("second", second))

    def read_point(self, point: int) -> Point:
        """A point's status and values."""
        point = _checks.u8("point", point)
        status, second, first = c_uint8(), c_int32(), c_int32()
        self._call("ReadPoint", point, ctypes.byref(status), ctypes.byref(second), ctypes.byref(first))
        return Point(status.value, first.value, second.value)


class Nv6770(Panel, TextLines, Buttons):
    """The NV6770 text panel (type code 136)."""

    _prefix = "NV6770"

    def status(self, led_control: int = 0) -> int:
        """Sets the LEDs (a byte); returns the buttons that are on."""
        led_control = _checks.u8("led_control", led_control)
        status = c_uint8()
        self._call("StatusRequest", led_control, ctypes.byref(status))
        return status.value


class Nv6790(Panel, TextLines):
    """The NV6790 text display (type code 137)."""

    _prefix = "NV6790"
    _lines = 4


@dataclass(frozen=True)
class KeypadStatus:
    """The NV6915's buttons that are on and the number entered on its keypad."""

    buttons: int
    number: float


class Nv6915(Panel, TextLines, Buttons):
    """The NV6915 keypad panel (type code 185)."""

    _prefix = "NV6915"

    def status(self, light_control: int = 0, flash_control: int = 0) -> KeypadStatus:
        """Sets the lights (bytes); returns the buttons and the entered number."""
        light_control = _checks.u8("light_control", light_control)
        flash_control = _checks.u8("flash_control", flash_control)
        status, number = c_uint8(), c_double()
        self._call("StatusRequest", light_control, flash_control, ctypes.byref(status), ctypes.byref(number))
        return KeypadStatus(status.value, number.value)

    def ask_number(self, line: int, text: str, starting_value: float = 0, decimals: int = 0) -> None:
        """A text line asking for a number on the keypad; ``starting_value`` a whole
        number of at most 10 digits."""
        if isinstance(starting_value, bool) or not isinstance(starting_value, (int, float)):
            raise TypeError(f"starting_value must be a number, not {type(starting_value).__name__}")
        line_number, encoded, digits = self._line(line), text_line(text), _checks.u8("decimals", decimals)
        self._call("SendKeypadMessage", line_number, encoded, starting_value, digits)

    def ask_arrows(self, line: int, text: str, value: int, low: int, high: int, decimals: int = 0) -> None:
        """A text line with a value the arrow buttons move between ``low`` and
        ``high`` (each at most 8 digits, else the library refuses it)."""
        line_number, encoded = self._line(line), text_line(text)
        value, low, high = _checks.u32("value", value), _checks.u32("low", low), _checks.u32("high", high)
        self._call("SendArrowMessage", line_number, encoded, value, _checks.u8("decimals", decimals), low, high)


CLASSES: dict[Kind, type[Module]] = {
    Kind.DIGITAL_INPUT: DigitalInput,
    Kind.DIGITAL_OUTPUT: DigitalOutput,
    Kind.ANALOG_INPUT: AnalogInput,
    Kind.ANALOG_OUTPUT: AnalogOutput,
    Kind.PULSE_COUNTER: PulseCounter,
    Kind.HS_COUNTER: HsCounter,
    Kind.SERIAL: SerialModule,
    Kind.SDS_MASTER: SdsMaster,
    Kind.NV6730: Nv6730,
    Kind.POINT_DISPLAY: PointDisplay,
    Kind.NV6770: Nv6770,
    Kind.NV6790: Nv6790,
    Kind.NV6915: Nv6915,
}


def module_object(info: ModuleInfo) -> Module:
    """The object of a module's kind (a plain :class:`Module` for the base)."""
    return CLASSES.get(info.kind, Module)(info)

