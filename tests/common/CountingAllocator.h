#pragma once
// Replaces the global operator new and delete with ones that count allocations, for tests and benchmarks that
// check a loop allocates nothing. Include it from exactly one source file of a program.
//
//   const long before = testing_support::Allocations();
//   RunFrame();
//   EXPECT_EQ(testing_support::Allocations() - before, 0);
#include <atomic>
#include <cstdlib>
#include <new>

namespace testing_support {

inline std::atomic<long> g_allocations{0};

inline long Allocations() {
    return g_allocations.load();
}

inline void* CountedAllocate(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace testing_support

void* operator new(std::size_t size) {
    return testing_support::CountedAllocate(size);
}
void* operator new[](std::size_t size) {
    return testing_support::CountedAllocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
