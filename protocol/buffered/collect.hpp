// Collect mode of buffered updates. It belongs to the thread that opened it:
// CollectMode() is true, and direct operations collect, only on that thread.
#pragma once

#include "core/level0.hpp"

namespace nv {

bool CollectMode();
// False (nothing changed) while another thread holds collect mode.
bool OpenCollectMode(BlockPtr block);
BlockPtr TakeOpenBlock();  // clears collect mode and hands over the open block
// Hands over the open block and leaves collect mode on: the update cycle keeps
// the mode for its whole run while it builds one block per node.
BlockPtr DetachOpenBlock();
void CloseCollectMode();  // clears collect mode and frees any open block

}  // namespace nv
