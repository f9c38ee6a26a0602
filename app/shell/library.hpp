// The NorvaleProtocol functions as NodeBench calls them.
//
// NodeBench does not link the library. Every NV_ function is looked up by name in
// libNorvaleProtocol.so the first time it is called; a library or entry that cannot
// be found makes that call return its failure value (0, or a null text) and leaves
// one entry naming it in the log, so a missing function fails only where it is used.
//
// Call them exactly like the C functions, qualified with the namespace:
//
//     std::uint32_t value = 0;
//     if (nb::lib::NV_ReadDigitalInput(node, slot, type, &value) == 1) ...
//
// The library file, by its run-time name libNorvaleProtocol.so.0: see candidates().
#pragma once

#include "NorvaleProtocol.h"

#include <QString>
#include <QStringList>

namespace nb::lib {

// Every exported function of the library, in the order of its header.
#define NB_NV_FUNCTIONS(X) \
    X(NV_GetLastErrorCode) \
    X(NV_GetLastErrorLineNumber) \
    X(NV_GetLastErrorFile) \
    X(NV_GetLastErrorCodeString) \
    X(NV_NetworkInit) \
    X(NV_NetworkClose) \
    X(NV_IsNetworkInitialized) \
    X(NV_NetworkRetryCount) \
    X(NV_NetworkTimeout) \
    X(NV_NetworkAddIPSearchAddress) \
    X(NV_NetworkRemoveIPSearchAddress) \
    X(NV_QueryNode) \
    X(NV_GetFirst) \
    X(NV_GetNext) \
    X(NV_GetNodeRetryCount) \
    X(NV_ResetNodeRetryCount) \
    X(NV_ReadDigitalInput) \
    X(NV_Read8DigitalInput) \
    X(NV_Read16DigitalInput) \
    X(NV_Read24DigitalInput) \
    X(NV_Read32DigitalInput) \
    X(NV_ReadLatchedDigitalInput) \
    X(NV_ReadDigitalOutput) \
    X(NV_WriteDigitalOutput) \
    X(NV_Write4DigitalOutput) \
    X(NV_Write8DigitalOutput) \
    X(NV_Write16DigitalOutput) \
    X(NV_Write24DigitalOutput) \
    X(NV_Write32DigitalOutput) \
    X(NV_SetUpDigitalOutputFailSafe) \
    X(NV_ReadAnalogInput) \
    X(NV_WriteAnalogOutput) \
    X(NV_ConfigAnalogOutput) \
    X(NV_Configure_Counter) \
    X(NV_Read_Counter) \
    X(NV_Configure_HS_Counter) \
    X(NV_Read_HS_Counter) \
    X(NV_HS_SendOutput_Range_Counter) \
    X(NV_ReadSerialData) \
    X(NV_WriteSerialData) \
    X(NV_ConfigureSerialPort) \
    X(NV_EnableReceiver) \
    X(NV_Send_Receive_SDS_Data) \
    X(NV_Read_Status_Tables) \
    X(NV_Read_SDS_Device) \
    X(NV_SDS_Status_Diag) \
    X(NV_SDS_Service_Request) \
    X(NV_SDS_IO_Server_Config) \
    X(NV_SDS_Cancel_Special_Request) \
    X(NV_NV6730_StatusControl) \
    X(NV_NV6730_ForceButtons) \
    X(NV_NV6730_ConfigurePanel) \
    X(NV_NV6730_ReadPanelConfiguration) \
    X(NV_NV6751_ReadSetPoint) \
    X(NV_NV6751_WriteDisplayPoint) \
    X(NV_NV6751_ForceSetPoint) \
    X(NV_NV6751_ConfigurePoint) \
    X(NV_NV6751_ReadPoint) \
    X(NV_NV6752_ReadSetPoint) \
    X(NV_NV6752_WriteDisplayPoint) \
    X(NV_NV6752_ForceSetPoint) \
    X(NV_NV6752_ConfigurePoint) \
    X(NV_NV6752_ReadPoint) \
    X(NV_NV6770_StatusRequest) \
    X(NV_NV6770_SendTextDisplayMessage) \
    X(NV_NV6770_ConfigurePanel) \
    X(NV_NV6770_ReadConfiguration) \
    X(NV_NV6770_ForceButtons) \
    X(NV_NV6790_SendTextDisplayMessage) \
    X(NV_NV6915_StatusRequest) \
    X(NV_NV6915_SendTextDisplayMessage) \
    X(NV_NV6915_SendKeypadMessage) \
    X(NV_NV6915_SendArrowMessage) \
    X(NV_NV6915_ConfigurePanel) \
    X(NV_NV6915_ReadConfiguration) \
    X(NV_NV6915_ForceButtons) \
    X(NV_Buffered_StartMessage) \
    X(NV_Buffered_UpdateNodes) \
    X(NV_Buffered_GetErrorCode) \
    X(NV_Buffered_GetErrorLineNumber) \
    X(NV_Buffered_GetErrorFile) \
    X(NV_Buffered_GetErrorCodeString) \
    X(NV_Buffered_ResetModule) \
    X(NV_Buffered_ReadDigitalInput) \
    X(NV_Buffered_ReadLatchedDigitalInput) \
    X(NV_Buffered_WriteDigitalOutput) \
    X(NV_Buffered_ReadDigitalOutput) \
    X(NV_Buffered_ReadAnalogInputs) \
    X(NV_Buffered_WriteAnalogOutput) \
    X(NV_Buffered_Read_Counter) \
    X(NV_Buffered_Configure_Counter) \
    X(NV_Buffered_Read_HS_Counter) \
    X(NV_Buffered_Configure_HS_Counter) \
    X(NV_Buffered_HS_SendOutput_Range_Counter) \
    X(NV_Buffered_ReadSerialData) \
    X(NV_Buffered_WriteSerialData) \
    X(NV_Buffered_ConfigureSerialPort) \
    X(NV_Buffered_Send_Receive_SDS_Data) \
    X(NV_Buffered_Read_Status_Tables) \
    X(NV_Buffered_Read_SDS_Device) \
    X(NV_Buffered_SDS_Status_Diag) \
    X(NV_Buffered_SDS_Service_Request) \
    X(NV_Buffered_SDS_IO_Server_Config) \
    X(NV_Buffered_SDS_Cancel_Special_Request) \
    X(NV_Buffered_NV6730_StatusControl) \
    X(NV_Buffered_NV6730_ForceButtons) \
    X(NV_Buffered_NV6730_ConfigurePanel) \
    X(NV_Buffered_NV6730_ReadPanelConfiguration) \
    X(NV_Buffered_NV6770_StatusRequest) \
    X(NV_Buffered_NV6770_SendTextDisplayMessage) \
    X(NV_Buffered_NV6770_ConfigurePanel) \
    X(NV_Buffered_NV6770_ReadConfiguration) \
    X(NV_Buffered_NV6770_ForceButtons) \
    X(NV_Buffered_NV6790_SendTextDisplayMessage) \
    X(NV_Buffered_NV6915_StatusRequest) \
    X(NV_Buffered_NV6915_SendTextDisplayMessage) \
    X(NV_Buffered_NV6915_ConfigurePanel) \
    X(NV_Buffered_NV6915_ReadConfiguration) \
    X(NV_Buffered_NV6915_ForceButtons) \
    X(NV_Buffered_NV6915_SendKeypadMessage) \
    X(NV_Buffered_NV6915_SendArrowMessage) \
    X(NV_SetTraceHandler) \
    X(NV_GetNodeAddress) \
    X(NV_GetVersion) \
    X(NV_SetLocalAddress)

// Address of the named entry, loading the library on first use; null when the
// library or the entry is missing (each missing name is logged once).
void* resolve(const char* name);

// Names of every function bound here, in the order of the header.
QStringList functionNames();

// Path of the library file in use; empty when none could be loaded (yet).
QString loadedPath();

// The files the loader tries, in order, for a program in `program_folder`:
// $NV_LIBRARY_PATH alone when set (a path to the file); otherwise, in a build tree,
// libNorvaleProtocol.so.0 beside the executable and in ../protocol beside it; last
// the bare name, for the system loader's search (rpath, LD_LIBRARY_PATH, the
// system folders), which is all an installed program (runsInstalled()) tries.
QStringList candidates(const QString& program_folder, bool installed);

// The release the loaded library reports (NV_GetVersion), loading it now if need
// be; null when it cannot be loaded or has no NV_GetVersion. Logs nothing.
const char* loadedVersion();

// Called on the calling thread after every call that reached the library, with the
// function's name; the reads that never change the last error (NV_GetLastError...,
// NV_GetNodeAddress, NV_GetVersion) are left out, so an observer may make them. One observer at a time; null removes it. It must be
// quick and may run on any thread that calls the library.
using CallObserver = void (*)(const char* name);
void setCallObserver(CallObserver observer);
// Runs the observer for a call of `name` (the entries do this themselves).
void reportCall(const char* name);

// Forgets the library and every looked-up entry, so the next call loads and looks
// everything up again (tests switch libraries with NV_LIBRARY_PATH). The file
// itself stays mapped.
void unload();

template <typename Fn>
class Entry;

template <typename R, typename... A>
class Entry<R (*)(A...)> {
public:
    explicit constexpr Entry(const char* name) : name_(name) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    R operator()(A... args) const {
        if (!looked_up_) {
            fn_ = reinterpret_cast<R (*)(A...)>(resolve(name_));
            looked_up_ = true;
        }
        if (fn_ == nullptr) return R{};
        R result = fn_(args...);
        reportCall(name_);
        return result;
    }
    // True when the entry exists (looks it up now if needed).
    bool available() const {
        if (!looked_up_) {
            fn_ = reinterpret_cast<R (*)(A...)>(resolve(name_));
            looked_up_ = true;
        }
        return fn_ != nullptr;
    }
    const char* name() const { return name_; }
    void forget() const {
        fn_ = nullptr;
        looked_up_ = false;
    }

private:
    const char* name_;
    mutable R (*fn_)(A...) = nullptr;
    mutable bool looked_up_ = false;
};

#define NB_DECLARE_ENTRY(fn) inline const Entry<decltype(&::fn)> fn{#fn};
NB_NV_FUNCTIONS(NB_DECLARE_ENTRY)
#undef NB_DECLARE_ENTRY

}  // namespace nb::lib
