"""Finding libNorvaleProtocol and declaring its C functions.

Every prototype of the library's interface is declared here, once, in one
table that mirrors ``NorvaleProtocol.h``; the rest of the package calls the
library only through :func:`library`.
"""

from __future__ import annotations

import ctypes
import os
import threading
from ctypes import (
    CFUNCTYPE,
    POINTER,
    c_char_p,
    c_double,
    c_int16,
    c_int32,
    c_uint8,
    c_uint16,
    c_uint32,
    c_void_p,
)
from pathlib import Path
from typing import Any

#: The library's run-time name (its SONAME), then the development link.
LIBRARY_NAMES = ("libNorvaleProtocol.so.0", "libNorvaleProtocol.so")
#: Environment variable naming the library file, or folders holding it
#: (separated by ``os.pathsep``).
PATH_VARIABLE = "NV_LIBRARY_PATH"

# Limits the header documents, which size the buffers handed to the library.
MAX_MODULES = 10  # module arrays of a query
SERIAL_READ_BYTES = 253  # data of a serial read
SERIAL_WRITE_BYTES = 48  # characters of one direct serial write
SDS_REQUEST_BYTES = 255  # request of a direct SDS call (its length is one byte)
SDS_ANSWER_VALUES = 255  # answer of a direct SDS call
SDS_BUFFERED_VALUES = 128  # data and answers of a buffered SDS call
BUFFERED_SERIAL_QUEUE = 1000  # bytes a buffered serial write queues per port
MAX_CYCLE_NODES = 256  # nodes one update cycle serves
ADDRESS_TEXT_BYTES = 64  # an IPv4 or IPX address as text, with room to spare
BASE_SLOT = 81  # the base's record: its serial port and a silent node's error

TRACE_SENT = 1
TRACE_RECEIVED = 2

TraceHandler = CFUNCTYPE(None, c_int32, c_uint16, POINTER(c_uint8), c_uint32, c_uint32, c_void_p)

_u8p = POINTER(c_uint8)
_u16p = POINTER(c_uint16)
_u32p = POINTER(c_uint32)
_i16p = POINTER(c_int16)
_i32p = POINTER(c_int32)
_dp = POINTER(c_double)
_i32 = c_int32
_u8 = c_uint8
_u16 = c_uint16
_u32 = c_uint32

# name: (result, argument types), in the header's order.
PROTOTYPES: dict[str, tuple[Any, tuple[Any, ...]]] = {
    # Errors
    "NV_GetLastErrorCode": (_u32, ()),
    "NV_GetLastErrorLineNumber": (_i32, ()),
    "NV_GetLastErrorFile": (c_char_p, ()),
    "NV_GetLastErrorCodeString": (c_char_p, ()),
    # Network
    "NV_NetworkInit": (_i32, (_u16, _u8, _u16, _u8)),
    "NV_NetworkClose": (_i32, ()),
    "NV_IsNetworkInitialized": (_i32, ()),
    "NV_NetworkRetryCount": (_i32, (_i32,)),
    "NV_NetworkTimeout": (_i32, (_i32,)),
    "NV_NetworkAddIPSearchAddress": (_i32, (c_char_p,)),
    "NV_NetworkRemoveIPSearchAddress": (_i32, (c_char_p,)),
    # Discovery
    "NV_QueryNode": (_i32, (_u16, _u8p, _u8p, _u8p, _u8p, _u8p, _u8p)),
    "NV_GetFirst": (_i32, (_u16p, _u8p, _u8p, _u8p, _u8p, _u8p, _u8p)),
    "NV_GetNext": (_i32, (_u16p, _u8p, _u8p, _u8p, _u8p, _u8p, _u8p)),
    "NV_GetNodeRetryCount": (_u32, (_u16,)),
    "NV_ResetNodeRetryCount": (_i32, (_u16,)),
    # Digital I/O
    "NV_ReadDigitalInput": (_i32, (_u16, _u16, _u8, _u32p)),
    "NV_Read8DigitalInput": (_i32, (_u16, _u16, _u8p)),
    "NV_Read16DigitalInput": (_i32, (_u16, _u16, _u16p)),
    "NV_Read24DigitalInput": (_i32, (_u16, _u16, _u32p)),
    "NV_Read32DigitalInput": (_i32, (_u16, _u16, _u32p)),
    "NV_ReadLatchedDigitalInput": (_i32, (_u16, _u16, _u8, _u32p)),
    "NV_ReadDigitalOutput": (_i32, (_u16, _u16, _u8, _u32p)),
    "NV_WriteDigitalOutput": (_i32, (_u16, _u16, _u8, _u32)),
    "NV_Write4DigitalOutput": (_i32, (_u16, _u16, _u8)),
    "NV_Write8DigitalOutput": (_i32, (_u16, _u16, _u8)),
    "NV_Write16DigitalOutput": (_i32, (_u16, _u16, _u16)),
    "NV_Write24DigitalOutput": (_i32, (_u16, _u16, _u32)),
    "NV_Write32DigitalOutput": (_i32, (_u16, _u16, _u32)),
    "NV_SetUpDigitalOutputFailSafe": (_i32, (_u16, _u16, _u8, _u8, _u32, _u8)),
    # Analog I/O
    "NV_ReadAnalogInput": (_i32, (_u16, _u16, _u8, _u16p)),
    "NV_WriteAnalogOutput": (_i32, (_u16, _u16, _u8, _u16p)),
    "NV_ConfigAnalogOutput": (_i32, (_u16, _u16, _u8, _u8, _u8, _u8, _u8)),
    # Counters
    "NV_Configure_Counter": (_i32, (_u16, _u16, _u8, _u8, _u8)),
    "NV_Read_Counter": (_i32, (_u16, _u16, _u8, _u8p, _u32p)),
    "NV_Configure_HS_Counter": (_i32, (_u16, _u16, _u8, _u8, _i32p)),
    "NV_Read_HS_Counter": (_i32, (_u16, _u16, _u8p, _u8p, _u32p, _u32p)),
    "NV_HS_SendOutput_Range_Counter": (_i32, (_u16, _u16, _u8, _i32p, _i32p)),
    # Serial ports
    "NV_ReadSerialData": (_i32, (_u16, _u16, _u8, _u8, _u8p, _u8p, _u8p)),
    "NV_WriteSerialData": (_i32, (_u16, _u16, _u8, _u8, _u8, _u8p, _u8p)),
    "NV_ConfigureSerialPort": (_i32, (_u16, _u16, _u8, _u8, _u8, _u8, _u8, _u8)),
    "NV_EnableReceiver": (_i32, (_u16, _u16, _u8, _u8, _u8)),
    # SDS master
    "NV_Send_Receive_SDS_Data": (_i32, (_u16, _u16, _u8, _u8p, _u8p, _u16p)),
    "NV_Read_Status_Tables": (_i32, (_u16, _u16, _u16p, _u16p)),
    "NV_Read_SDS_Device": (_i32, (_u16, _u16, _u8, _u8p, _u16p, _u16p)),
    "NV_SDS_Status_Diag": (_i32, (_u16, _u16, _u8, _u8p, _u16p, _u16p)),
    "NV_SDS_Service_Request": (_i32, (_u16, _u16, _u8, _u8p, _u16p, _u16p)),
    "NV_SDS_IO_Server_Config": (_i32, (_u16, _u16, _u8, _u8p, _u16p, _u16p)),
    "NV_SDS_Cancel_Special_Request": (_i32, (_u16, _u16)),
    # Panels
    "NV_NV6730_StatusControl": (_i32, (_u16, _u8p, _u8p)),
    "NV_NV6730_ForceButtons": (_i32, (_u16, _u8, _u8)),
    "NV_NV6730_ConfigurePanel": (_i32, (_u16, _u8)),
    "NV_NV6730_ReadPanelConfiguration": (_i32, (_u16, _u8p)),
    "NV_NV6751_ReadSetPoint": (_i32, (_u16, _u8, _u8p, _i32p)),
    "NV_NV6751_WriteDisplayPoint": (_i32, (_u16, _u8, _u8p, _i32p)),
    "NV_NV6751_ForceSetPoint": (_i32, (_u16, _u8, _i32)),
    "NV_NV6751_ConfigurePoint": (_i32, (_u16, _u8, _u8, _i32, _i32)),
    "NV_NV6751_ReadPoint": (_i32, (_u16, _u8, _u8p, _i32p, _i32p)),
    "NV_NV6752_ReadSetPoint": (_i32, (_u16, _u8, _u8p, _i32p)),
    "NV_NV6752_WriteDisplayPoint": (_i32, (_u16, _u8, _u8p, _i32p)),
    "NV_NV6752_ForceSetPoint": (_i32, (_u16, _u8, _i32)),
    "NV_NV6752_ConfigurePoint": (_i32, (_u16, _u8, _u8, _i32, _i32)),
    "NV_NV6752_ReadPoint": (_i32, (_u16, _u8, _u8p, _i32p, _i32p)),
    "NV_NV6770_StatusRequest": (_i32, (_u16, _u8, _u8p)),
    "NV_NV6770_SendTextDisplayMessage": (_i32, (_u16, _u8, c_char_p)),
    "NV_NV6770_ConfigurePanel": (_i32, (_u16, _u8)),
    "NV_NV6770_ReadConfiguration": (_i32, (_u16, _u8p)),
    "NV_NV6770_ForceButtons": (_i32, (_u16, _u8, _u8)),
    "NV_NV6790_SendTextDisplayMessage": (_i32, (_u16, _u8, c_char_p)),
    "NV_NV6915_StatusRequest": (_i32, (_u16, _u8, _u8, _u8p, _dp)),
    "NV_NV6915_SendTextDisplayMessage": (_i32, (_u16, _u8, c_char_p)),
    "NV_NV6915_SendKeypadMessage": (_i32, (_u16, _u8, c_char_p, c_double, _u8)),
    "NV_NV6915_SendArrowMessage": (_i32, (_u16, _u8, c_char_p, _u32, _u8, _u32, _u32)),
    "NV_NV6915_ConfigurePanel": (_i32, (_u16, _u8)),
    "NV_NV6915_ReadConfiguration": (_i32, (_u16, _u8p)),
    "NV_NV6915_ForceButtons": (_i32, (_u16, _u8, _u8)),
    # Buffered mode
    "NV_Buffered_StartMessage": (_i32, ()),
    "NV_Buffered_UpdateNodes": (_i32, (_u16p, _u32)),
    "NV_Buffered_GetErrorCode": (_u32, (_u16, _u16)),
    "NV_Buffered_GetErrorLineNumber": (_i32, (_u16, _u16)),
    "NV_Buffered_GetErrorFile": (c_char_p, (_u16, _u16)),
    "NV_Buffered_GetErrorCodeString": (c_char_p, (_u16, _u16)),
    "NV_Buffered_ResetModule": (_i32, (_u16, _u8)),
    "NV_Buffered_ReadDigitalInput": (_i32, (_u16, _u16, _u8, _u32p)),
    "NV_Buffered_ReadLatchedDigitalInput": (_i32, (_u16, _u16, _u8, _u32p)),
    "NV_Buffered_WriteDigitalOutput": (_i32, (_u16, _u16, _u8, _u32)),
    "NV_Buffered_ReadDigitalOutput": (_i32, (_u16, _u16, _u8, _u32p)),
    "NV_Buffered_ReadAnalogInputs": (_i32, (_u16, _u16, _i16p, _u8, _u8)),
    "NV_Buffered_WriteAnalogOutput": (_i32, (_u16, _u16, _i16p, _u8, _u8)),
    "NV_Buffered_Read_Counter": (_i32, (_u16, _u16, _u8, _u8p, _u32p)),
    "NV_Buffered_Configure_Counter": (_i32, (_u16, _u16, _u8, _u8, _u8)),
    "NV_Buffered_Read_HS_Counter": (_i32, (_u16, _u16, _u8p, _u8p, _u8p, _u8p)),
    "NV_Buffered_Configure_HS_Counter": (_i32, (_u16, _u16, _u8, _u8, _i16p)),
    "NV_Buffered_HS_SendOutput_Range_Counter": (_i32, (_u16, _u16, _u8, _i32p, _i32p)),
    "NV_Buffered_ReadSerialData": (_i32, (_u16, _u16, _u8, _u8, _u8p, _u8p, _u8p)),
    "NV_Buffered_WriteSerialData": (_i32, (_u16, _u16, _u8, _u8, _u8, _u8p, _u8p)),
    "NV_Buffered_ConfigureSerialPort": (_i32, (_u16, _u16, _u8, _u8, _u8, _u8, _u8, _u8)),
    "NV_Buffered_Send_Receive_SDS_Data": (_i32, (_u16, _u16, _u8, _u8p, _u8p, _u16p)),
    "NV_Buffered_Read_Status_Tables": (_i32, (_u16, _u16, _u16p, _u16p)),
    "NV_Buffered_Read_SDS_Device": (_i32, (_u16, _u16, _u8, _u8p, _u16p, _u16p)),
    "NV_Buffered_SDS_Status_Diag": (_i32, (_u16, _u16, _u8, _u8p, _u16p, _u16p)),
    "NV_Buffered_SDS_Service_Request": (_i32, (_u16, _u16, _u8, _u8p, _u16p, _u16p)),
    "NV_Buffered_SDS_IO_Server_Config": (_i32, (_u16, _u16, _u8, _u8p, _u16p, _u16p)),
    "NV_Buffered_SDS_Cancel_Special_Request": (_i32, (_u16, _u16)),
    "NV_Buffered_NV6730_StatusControl": (_i32, (_u16, _u8p, _u8p)),
    "NV_Buffered_NV6730_ForceButtons": (_i32, (_u16, _u8, _u8)),
    "NV_Buffered_NV6730_ConfigurePanel": (_i32, (_u16, _u8)),
    "NV_Buffered_NV6730_ReadPanelConfiguration": (_i32, (_u16, _u8p)),
    "NV_Buffered_NV6770_StatusRequest": (_i32, (_u16, _u8, _u8p)),
    "NV_Buffered_NV6770_SendTextDisplayMessage": (_i32, (_u16, _u8, c_char_p)),
    "NV_Buffered_NV6770_ConfigurePanel": (_i32, (_u16, _u8)),
    "NV_Buffered_NV6770_ReadConfiguration": (_i32, (_u16, _u8p)),
    "NV_Buffered_NV6770_ForceButtons": (_i32, (_u16, _u8, _u8)),
    "NV_Buffered_NV6790_SendTextDisplayMessage": (_i32, (_u16, _u8, c_char_p)),
    "NV_Buffered_NV6915_StatusRequest": (_i32, (_u16, _u8, _u8, _u8p, _dp)),
    "NV_Buffered_NV6915_SendTextDisplayMessage": (_i32, (_u16, _u8, c_char_p)),
    "NV_Buffered_NV6915_ConfigurePanel": (_i32, (_u16, _u8)),
    "NV_Buffered_NV6915_ReadConfiguration": (_i32, (_u16, _u8p)),
    "NV_Buffered_NV6915_ForceButtons": (_i32, (_u16, _u8, _u8)),
    "NV_Buffered_NV6915_SendKeypadMessage": (_i32, (_u16, _u8, c_char_p, c_double, _u8)),
    "NV_Buffered_NV6915_SendArrowMessage": (_i32, (_u16, _u8, c_char_p, _u32, _u8, _u32, _u32)),
    # Extensions
    "NV_SetTraceHandler": (_i32, (TraceHandler, c_void_p)),
    "NV_GetNodeAddress": (_i32, (_u16, c_char_p, _u32)),
    "NV_GetVersion": (c_char_p, ()),
    "NV_SetLocalAddress": (_i32, (c_char_p,)),
}


class LibraryNotFoundError(OSError):
    """libNorvaleProtocol could not be loaded; ``tried`` lists every place asked."""

    def __init__(self, tried: list[str]) -> None:
        self.tried = tried
        lines = "\n".join(f"  {entry}" for entry in tried)
        super().__init__(
            "cannot load libNorvaleProtocol; tried:\n"
            f"{lines}\n"
            f"Install the package libnorvaleprotocol0, or set {PATH_VARIABLE} to the "
            "library file or the folder holding it."
        )


def _candidates_in(entry: str) -> list[str]:
    """The library files an entry of NV_LIBRARY_PATH names: itself when it is a
    file or named like a library, else the library's names in that folder."""
    path = Path(entry)
    if path.is_file() or ".so" in path.name:
        return [entry]
    return [str(path / name) for name in LIBRARY_NAMES]


def _load() -> ctypes.CDLL:
    """Loads the library: from NV_LIBRARY_PATH when it is set (and from there only),
    else from beside this package, else through the system's loader."""
    tried: list[str] = []
    explicit = os.environ.get(PATH_VARIABLE)
    if explicit:
        places = [c for entry in explicit.split(os.pathsep) if entry for c in _candidates_in(entry)]
        system: tuple[str, ...] = ()
        origin = f" ({PATH_VARIABLE})"
    else:
        places = [str(Path(__file__).resolve().parent / name) for name in LIBRARY_NAMES]
        system = LIBRARY_NAMES
        origin = ""
    for place in places:
        if not Path(place).exists():
            tried.append(f"{place}{origin}: no such file")
            continue
        try:
            return ctypes.CDLL(place)
        except OSError as error:
            tried.append(f"{place}{origin}: {error}")
    for name in system:
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            tried.append(f"{name} (system loader): {error}")
    raise LibraryNotFoundError(tried)


_library: ctypes.CDLL | None = None
_loading = threading.Lock()

# Set on a thread while it runs an on_datagram callback.
_in_trace_callback = threading.local()


class TraceCallbackScope:
    """Marks the current thread as inside an on_datagram callback while entered."""

    def __enter__(self) -> None:
        _in_trace_callback.active = True

    def __exit__(self, *_: object) -> None:
        _in_trace_callback.active = False


def refuse_in_trace_callback(what: str) -> None:
    """Raises RuntimeError when called from an on_datagram callback: the library is
    calling that callback and waits for it, so closing the network, changing the
    hook or running an update cycle from there would free what is running or wait
    for itself."""
    if getattr(_in_trace_callback, "active", False):
        raise RuntimeError(f"{what} from an on_datagram callback; do it on another thread")


def library() -> ctypes.CDLL:
    """The loaded library with every prototype declared; loaded on first use."""
    global _library
    if _library is not None:
        return _library
    with _loading:
        if _library is None:
            lib = _load()
            for name, (result, arguments) in PROTOTYPES.items():
                function = getattr(lib, name)
                function.restype = result
                function.argtypes = list(arguments)
            _library = lib
        return _library


def text(value: bytes | None) -> str:
    """A text the library returned, decoded; empty for NULL."""
    return value.decode("latin-1") if value is not None else ""
