// In a file of its own, so that the compiler sees no malloc behind a new-expression it inlines.
#include "refused_allocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool refusing = false;
thread_local std::size_t refused = 0;

}  // namespace

namespace vyrnak::test {

void refuse_allocations(bool refuse) {
  if (refuse) refused = 0;
  refusing = refuse;
}

std::size_t refused_allocations() { return refused; }

}  // namespace vyrnak::test

void* operator new(std::size_t size) {
  if (refusing) {
    ++refused;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
