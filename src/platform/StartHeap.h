#pragma once

#include <cstddef>

// The window's start allocates several megabytes in small pieces (widgets, the font engines of a
// CJK face, the first text layouts). Each page of heap they land on is a page fault the first time
// it is touched, some thousand of them, and on a virtual machine a fault costs tens of
// microseconds. So the start reserves its heap in one step, backed by huge pages where the
// system gives them, which turns those faults into a handful. Nothing happens where the C library
// or the system has no such thing.
namespace Platform {
// From now on the heap grows by at least `bytes` at a time, and it grows once at once.
void BeginStartHeap(std::size_t bytes);
// Back to growing and shrinking by small steps, so memory given back after the start is returned.
void EndStartHeap();
} // namespace Platform
