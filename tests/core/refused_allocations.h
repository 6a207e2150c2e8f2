// A replaced global operator new (refused_allocations.cpp) that can refuse: while refusing, every
// allocation on this thread is counted and fails with std::bad_alloc, as when memory has run out.
#pragma once

#include <cstddef>

namespace vyrnak::test {

void refuse_allocations(bool refuse);
// Allocations refused on this thread since refusing began.
std::size_t refused_allocations();

}  // namespace vyrnak::test
