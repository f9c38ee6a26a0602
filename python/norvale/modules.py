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

from . import _lib, catalogue
from .catalogue import Kind
from .errors import check

#: Baud rates of serial ports and the codes the library takes for them.
BAUD_CODES = {300: 1, 1200: 2, 2400: 3, 4800: 4, 9600: 5, 19200: 6, 38400: 7}
#: Parity names and their codes.
PARITY_CODES = {"none": 0, "odd": 1, "even": 2}


def serial_codes(baud: int, parity: str) -> tuple[int, int]:
    """The library's codes of a baud rate and a parity name."""
    if baud not in BAUD_CODES or parity not in PARITY_CODES:
        raise ValueError(f"baud is one of {sorted(BAUD_CODES)}, parity one of {sorted(PARITY_CODES)}")
    return BAUD_CODES[baud], PARITY_CODES[parity]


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
        """Sets the outputs to ``pattern``."""
        call("NV_WriteDigitalOutput", *self._args(), self.type_code, pattern)

    def read_back(self) -> int:
        """The pattern the outputs hold."""
        return read_word("NV_ReadDigitalOutput", *self._args(), self.type_code)

    def set_fail_safe(self, pattern: int, lead_byte: int = 0, trail_byte: int = 0) -> None:
        """Sends the module its fail-safe setting, bytes passed on as they are."""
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
        """Sets every channel: ``values`` holds exactly one count per channel."""
        if len(values) != self.channels:
            raise ValueError(f"{self.description} takes {self.channels} values, got {len(values)}")
        call("NV_WriteAnalogOutput", *self._args(), self.type_code, (c_uint16 * 16)(*values))

    def configure(self, ranges: Sequence[int]) -> None:
        """Range codes of channels 0 to 3 (0: 0-5 V, 1: 0-10 V, 2: +-5 V, 3: +-10 V)."""
        r = list(ranges) + [0] * (4 - len(ranges))
        if len(r) != 4:
            raise ValueError("at most four range codes")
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


class PulseCounter(Module):
    """The dual pulse counter (type code 80)."""

    def read(self, control: int = 0) -> PulseCounts:
        """Both channels' counts; ``control`` goes to the module with the request."""
        raw = (c_uint8 * 8)()
        inputs = c_uint32()
        call("NV_Read_Counter", *self._args(), control, raw, ctypes.byref(inputs))
        return PulseCounts.decode(raw, inputs.value)

    def configure(self, hardware_flags: int, filter1: int = 0, filter2: int = 0) -> None:
        """Its hardware flags and the input filters of channels 1 and 2."""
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
        """Its mode, flags and 32-bit preset."""
        call("NV_Configure_HS_Counter", *self._args(), mode, flags, ctypes.byref(c_int32(preset)))

    def set_output_range(self, output: int, minimum: int, maximum: int) -> None:
        """The count range in which output 1 or 2 is on."""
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
        self.node, self.slot, self.type_code, self.port = node, slot, type_code, port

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

    def write(self, data: bytes) -> int:
        """Sends ``data``, in requests of 48 characters; returns the last write status."""
        status = c_uint8()
        for start in range(0, len(data), _lib.SERIAL_WRITE_BYTES):
            chunk = data[start : start + _lib.SERIAL_WRITE_BYTES]
            call("NV_WriteSerialData", *self._args(), len(chunk), u8_array(chunk), ctypes.byref(status))
        return status.value

    def configure(self, baud: int = 9600, data_bits: int = 8, parity: str = "none", stop_bits: int = 1) -> None:
        """Sets the port's baud rate (300 to 38400), data bits, parity and stop bits."""
        code, parity_code = serial_codes(baud, parity)
        call("NV_ConfigureSerialPort", *self._args(), code, data_bits, parity_code, stop_bits)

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
        if not 1 <= number <= self.ports:
            raise ValueError(f"{self.description} has ports 1 to {self.ports}")
        return SerialPort(self.node, self.position, self.type_code, number)


class SdsMaster(Module):
    """The SDS fieldbus master (type code 120). Requests are bytes passed on as
    they are; answers are bytes."""

    def _answer(self, name: str, data: bytes | None) -> bytes:
        count = c_uint16()
        answer = (c_uint16 * _lib.SDS_ANSWER_VALUES)()
        if data is None:
            call(name, *self._args(), ctypes.byref(count), answer)
        else:
            call(name, *self._args(), len(data), u8_array(data), ctypes.byref(count), answer)
        return bytes(v & 0xFF for v in answer[: min(count.value, _lib.SDS_ANSWER_VALUES)])

    def exchange(self, data: bytes) -> bytes:
        """Exchanges I/O data with the fieldbus."""
        count = c_uint8()
        answer = (c_uint16 * _lib.SDS_ANSWER_VALUES)()
        call("NV_Send_Receive_SDS_Data", *self._args(), len(data), u8_array(data), ctypes.byref(count), answer)
        return bytes(v & 0xFF for v in answer[: count.value])

    def status_tables(self) -> bytes:
        """The master's status tables."""
        return self._answer("NV_Read_Status_Tables", None)

    def read_device(self, data: bytes) -> bytes:
        """A device read as ``data`` describes."""
        return self._answer("NV_Read_SDS_Device", data)

    def status_diag(self, data: bytes) -> bytes:
        """A status or diagnostics request."""
        return self._answer("NV_SDS_Status_Diag", data)

    def service_request(self, data: bytes) -> bytes:
        """A service request."""
        return self._answer("NV_SDS_Service_Request", data)

    def io_server_config(self, data: bytes) -> bytes:
        """An I/O server configuration."""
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
    """The text lines of the NV6770, NV6790 and NV6915."""

    def show_text(self, line: int, text: str) -> None:
        """Shows ``text`` (up to 20 characters, padded with spaces) on ``line`` (0: top)."""
        self._call("SendTextDisplayMessage", line, text.encode("latin-1"))


class Buttons(PanelCalls):
    """The configuration and forced buttons of the NV6730, NV6770 and NV6915."""

    def configure(self, configuration: int) -> None:
        """Writes the panel's configuration byte."""
        self._call("ConfigurePanel", configuration)

    def force_buttons(self, mode: int, buttons: int) -> None:
        """Forces buttons (mode 0x80 set, 0x40 or, 0x20 and); bit i is button i+1."""
        self._call("ForceButtons", mode, buttons)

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
        """Sets LEDs and lights; returns the buttons that are on."""
        status = c_uint8()
        self._call("StatusControl", u8_array([led_on, light_on, led_flash, light_flash]), ctypes.byref(status))
        return status.value


@dataclass(frozen=True)
class Point:
    """A display point's status and its two values."""

    status: int
    first: int
    second: int


class PointDisplay(Panel):
    """The NV6751 and NV6752 point displays (type codes 132, 133)."""

    def __init__(self, info: ModuleInfo) -> None:
        super().__init__(info)
        self._prefix = catalogue.model(info.type_code, 0)  # NV6751 or NV6752

    def read_set_points(self, points: Sequence[int]) -> list[int]:
        """The set points of ``points``."""
        values = (c_int32 * max(len(points), 1))()
        self._call("ReadSetPoint", len(points), u8_array(points), values)
        return list(values[: len(points)])

    def write_display(self, values: dict[int, int]) -> None:
        """Shows each value at its point."""
        points = list(values)
        numbers = (c_int32 * max(len(points), 1))(*values.values())
        self._call("WriteDisplayPoint", len(points), u8_array(points), numbers)

    def force_set_point(self, point: int, value: int) -> None:
        """Sets the set point of ``point``."""
        self._call("ForceSetPoint", point, value)

    def configure_point(self, config1: int, config2: int, first: int, second: int) -> None:
        """The two configuration bytes and two values of a point."""
        self._call("ConfigurePoint", config1, config2, first, second)

    def read_point(self, point: int) -> Point:
        """A point's status and values."""
        status, second, first = c_uint8(), c_int32(), c_int32()
        self._call("ReadPoint", point, ctypes.byref(status), ctypes.byref(second), ctypes.byref(first))
        return Point(status.value, first.value, second.value)


class Nv6770(Panel, TextLines, Buttons):
    """The NV6770 text panel (type code 136)."""

    _prefix = "NV6770"

    def status(self, led_control: int = 0) -> int:
        """Sets the LEDs; returns the buttons that are on."""
        status = c_uint8()
        self._call("StatusRequest", led_control, ctypes.byref(status))
        return status.value


class Nv6790(Panel, TextLines):
    """The NV6790 text display (type code 137)."""

    _prefix = "NV6790"


@dataclass(frozen=True)
class KeypadStatus:
    """The NV6915's buttons that are on and the number entered on its keypad."""

    buttons: int
    number: float


class Nv6915(Panel, TextLines, Buttons):
    """The NV6915 keypad panel (type code 185)."""

    _prefix = "NV6915"

    def status(self, light_control: int = 0, flash_control: int = 0) -> KeypadStatus:
        """Sets the lights; returns the buttons and the entered number."""
        status, number = c_uint8(), c_double()
        self._call("StatusRequest", light_control, flash_control, ctypes.byref(status), ctypes.byref(number))
        return KeypadStatus(status.value, number.value)

    def ask_number(self, line: int, text: str, starting_value: float = 0, decimals: int = 0) -> None:
        """A text line asking for a number on the keypad."""
        self._call("SendKeypadMessage", line, text.encode("latin-1"), starting_value, decimals)

    def ask_arrows(self, line: int, text: str, value: int, low: int, high: int, decimals: int = 0) -> None:
        """A text line with a value the arrow buttons move between ``low`` and ``high``."""
        self._call("SendArrowMessage", line, text.encode("latin-1"), value, decimals, low, high)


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

