#pragma once
// Work over the many files of an update on a few threads at once: the file system serves several lookups,
// reads and links at a time, so a few threads take a fraction of the time one would.
//
//   InParallel(paths.size(), [&](std::size_t i) { digests[i] = Digest(paths[i]); });
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace resident {

inline constexpr unsigned kMostFileThreads = 8;
inline constexpr std::size_t kFilesPerThread = 64; // fewer files are handled on the calling thread alone
inline constexpr std::size_t kFilesPerClaim = 16;  // what a thread takes at a time

// The cores this process may run on: more threads than that only take turns.
unsigned UsableCores();

// How many threads, the caller's among them, take on count files.
inline unsigned FileThreads(std::size_t count) {
    return static_cast<unsigned>(std::min<std::size_t>({kMostFileThreads, UsableCores(), count / kFilesPerThread + 1}));
}

// Calls each(state, first, end) for consecutive ranges of at most claim indices below count, on FileThreads(count)
// threads with the caller's; each thread first makes its own state with make().
template <typename Make, typename Each>
void InParallelRanges(std::size_t count, std::size_t claim, Make make, Each each) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        auto state = make();
        for (std::size_t first; (first = next.fetch_add(claim)) < count;)
            each(state, first, std::min(count, first + claim));
    };
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < FileThreads(count); ++t)
        helpers.emplace_back(work);
    work();
}

template <typename Each> void InParallelRanges(std::size_t count, std::size_t claim, Each each) {
    InParallelRanges(
        count, claim, [] { return 0; }, [&each](int, std::size_t first, std::size_t end) { each(first, end); });
}

// Calls each(state, i) for every i below count, kFilesPerClaim at a time, as InParallelRanges does.
template <typename Make, typename Each> void InParallel(std::size_t count, Make make, Each each) {
    InParallelRanges(count, kFilesPerClaim, make, [&each](auto& state, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            each(state, i);
    });
}

template <typename Each> void InParallel(std::size_t count, Each each) {
    InParallel(
        count, [] { return 0; }, [&each](int, std::size_t i) { each(i); });
}

} // namespace resident
