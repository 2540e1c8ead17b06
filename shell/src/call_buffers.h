// How both processes of a page call keep the memory of large calls. Header only: the web
// extension includes it too.
#pragma once

#include <malloc.h>

namespace shell {

// Calls carry megabytes, and each would otherwise get fresh pages from the kernel (and give
// them back) several times on its way through both processes; faulting them in costs more
// than copying them. Freed buffers of up to 32 MiB stay with the allocator for the next call.
inline void keep_freed_call_buffers() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace shell
