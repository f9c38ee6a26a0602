/*
 * Installs a library trace callback that receives this object as its context and prints each
 * datagram as one TraceRecord line on standard error. The destructor takes the callback away
 * again.
 */
#include "tracing.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "NorvaleProtocol.h"
#include "commands.hpp"
#include "format.hpp"

namespace nvctl {

DatagramTrace::DatagramTrace(bool json, bool timestamps) : json_(json), timestamps_(timestamps) {
    // Any return but 1 turns into a LibraryFailure.
    if (NV_SetTraceHandler(&DatagramTrace::Handle, this) != 1) FailFromLibrary("NV_SetTraceHandler");
}

DatagramTrace::~DatagramTrace() { NV_SetTraceHandler(nullptr, nullptr); }

void DatagramTrace::Handle(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram,
                           std::uint32_t length, std::uint32_t tick_ms, void* context) {
    auto* self = static_cast<DatagramTrace*>(context);
    // The record is built outside the lock; only the first tick and the printing are serialized.
    TraceRecord record;
    record.sent = direction == NV_TRACE_SENT;
    record.node = node;
    if (datagram != nullptr) record.bytes.assign(datagram, datagram + length);
    if (self->timestamps_) record.time = LocalTimestamp(std::chrono::system_clock::now());
    const std::lock_guard<std::mutex> lock(self->mutex_);
    // Times are seconds since the first traced datagram. Example: a first tick of 4294967000 and a
    // tick now of 296 give an unsigned difference of 592, so 0.592 s.
    if (!self->first_tick_) self->first_tick_ = tick_ms;
    // The tick wraps at 2^32 ms; the unsigned difference stays right across the wrap.
    record.seconds = static_cast<double>(tick_ms - *self->first_tick_) / 1000.0;
    const std::string line = TraceLine(record, self->json_);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace nvctl
