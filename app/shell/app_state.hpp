// Application-wide state: which nodes the last Query Nodes found and which module
// the user picked in the node list. Written by the node list, read by every module
// test window. One instance for the whole program, reached through App().
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace nb {

constexpr int kMaxFoundNodes = 101;

struct AppState {
    std::int16_t StartNode = 0;          // first address of the last Query Nodes range (1..255)
    std::int16_t EndNode = 0;            // last address of that range
    std::int16_t NodeOffset = 0;         // StartNode - 1: address = NodeOffset + position in the tree
    std::int16_t SelectedNodeIndex = 0;  // tree position (from 1) of the node whose module was clicked
    std::int16_t SelectedSlot = 0;       // slot of the clicked module entry (0 for the base entry)
    std::uint8_t SelectedType = 0;       // its type code (0 for the base entry)
    std::uint8_t SelectedSubType = 0;    // its sub-type (module byte a), which selects the model
    std::int16_t BufferedMode = 0;       // 1 while "&Buffered Mode" is ticked
    bool AddIPRequested = false;         // "Add IP" pressed; Query Nodes adds txtAddIP's address
    // Addresses of the answering nodes, in address order; the update cycle's node list.
    std::array<std::uint16_t, kMaxFoundNodes> FoundNodes{};
    std::int32_t FoundNodeCount = 0;
    std::int16_t LogFileNumber = 0;
    std::array<QString, 256> ModuleDescriptions;  // filled by InitModuleTables()

    // The address every module window works on: NodeOffset + SelectedNodeIndex.
    std::uint16_t SelectedNode() const { return static_cast<std::uint16_t>(NodeOffset + SelectedNodeIndex); }
};

AppState& App();

// Back to the state at program start (tests).
void ResetApp();

}  // namespace nb
