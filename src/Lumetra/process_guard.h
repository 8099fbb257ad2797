// Marking a process that holds private keys, so that the kernel writes none
// of its memory anywhere.
#pragma once

namespace lumetra {

// forbid_core_dumps turns core dumps off for the calling process: it becomes
// non-dumpable (PR_SET_DUMPABLE 0, which also keeps other processes of the
// same user from attaching to it or reading its memory through /proc) and its
// core file size limit is set to 0, soft and hard, so that a core pattern that
// pipes to a helper or a later exec of a dumpable program does not bring the
// dump back. Call it before a private scalar or a pass phrase is read or
// made. It may be called any number of times. Returns true when both settings
// took effect.
bool forbid_core_dumps() noexcept;

}  // namespace lumetra
