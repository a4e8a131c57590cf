#include "platform/StartHeap.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#endif

namespace Platform {

#if defined(__linux__) && defined(__GLIBC__)

namespace {
// malloc's own top pad when none is set.
constexpr int UsualTopPad = 128 * 1024;
// An allocation larger than the heap's usual free top, smaller than what malloc maps on its own
// (main() sets that to 256 KiB): it makes the heap grow now.
constexpr std::size_t Probe = 200 * 1024;
constexpr std::uintptr_t HugePage = 2 * 1024 * 1024;
} // namespace

void BeginStartHeap(std::size_t bytes)
{
    if (bytes > std::size_t(INT_MAX))
        bytes = INT_MAX;
    mallopt(M_TOP_PAD, int(bytes));
    void* probe = std::malloc(Probe);
    if (!probe)
        return;
    // The whole huge pages between the probe and the end of the heap: the room just reserved.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(probe) + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(HugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    std::free(probe);
}

void EndStartHeap()
{
    mallopt(M_TOP_PAD, UsualTopPad);
}

#else

void BeginStartHeap(std::size_t) {}
void EndStartHeap() {}

#endif

} // namespace Platform
