/*
 * Hands out and takes back the blocks that hold a coroutine frame with its task in front. Callers
 * give back only the frame's address: the flags at the block's start tell which of the two still
 * lives and whether the block came from the heap, and for pooled blocks the address rounded down
 * to the chunk size leads to the pool and size class. Whichever of ReleaseFrame and
 * ReleaseTaskRoom runs last returns the block. A retired pool deletes itself when its last block
 * comes back.
 */
#include "engine/core/RoutinePool.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define RESIDENT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RESIDENT_ASAN 1
#endif
#endif
#ifdef RESIDENT_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace engine {
namespace {

constexpr std::size_t kMostLines = 32;        // frames up to 2 KiB come from the free lists
constexpr std::size_t kChunkBytes = 64 << 10; // chunks are aligned to their size: a block finds its chunk
constexpr std::align_val_t kBlockAlignment{RoutinePool::kLine};
constexpr std::align_val_t kChunkAlignment{kChunkBytes};

// The first byte of a block.
enum Flag : std::uint8_t { kFrameLive = 1, kTaskLive = 2, kFromHeap = 4 };

std::size_t BlockBytes(std::size_t sizeClass) {
    return RoutinePool::kFrameOffset + sizeClass * RoutinePool::kLine;
}

std::byte* BlockOf(void* frame) {
    return static_cast<std::byte*>(frame) - RoutinePool::kFrameOffset;
}

std::uint8_t& FlagsOf(void* frame) {
    return *reinterpret_cast<std::uint8_t*>(BlockOf(frame));
}

std::byte*& NextFree(std::byte* block) {
    return *reinterpret_cast<std::byte**>(block);
}

// Free blocks are out of bounds to the sanitizer, but for the link to the next one at their start.
void Poison([[maybe_unused]] std::byte* block, [[maybe_unused]] std::size_t bytes) {
#ifdef RESIDENT_ASAN
    ASAN_POISON_MEMORY_REGION(block + sizeof(std::byte*), bytes - sizeof(std::byte*));
#endif
}
void Unpoison([[maybe_unused]] std::byte* block, [[maybe_unused]] std::size_t bytes) {
#ifdef RESIDENT_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
}

} // namespace

// The first line of a chunk; its blocks follow.
struct RoutinePool::Chunk {
    RoutinePool* pool;
    std::size_t sizeClass; // lines of frame room in each block
};

RoutinePool::~RoutinePool() {
    for (Chunk* chunk : chunks_)
        ::operator delete(chunk, kChunkAlignment);
}

void* RoutinePool::AllocateFrame(RoutinePool* pool, std::size_t frameBytes) {
    // Rounds up to whole lines, at least one: 200 bytes give (200 + 63) / 64 = 4 lines, so a block
    // of 64 + 256 = 320 bytes.
    const std::size_t sizeClass = std::max<std::size_t>(1, (frameBytes + kLine - 1) / kLine);
    std::byte* block;
    std::uint8_t flags = kFrameLive;
    if (pool && sizeClass <= kMostLines) {
        block = pool->Take(sizeClass);
    } else {
        block = static_cast<std::byte*>(::operator new(BlockBytes(sizeClass), kBlockAlignment));
        // A heap block has no chunk header to round down to, so Release must learn from this flag
        // to delete it directly.
        flags |= kFromHeap;
    }
    *reinterpret_cast<std::uint8_t*>(block) = flags;
    return block + kFrameOffset;
}

std::byte* RoutinePool::Take(std::size_t sizeClass) {
    // The extra entry lets a size class index the vector directly; entry 0 stays null, as the
    // smallest class is 1.
    if (free_.empty())
        free_.resize(kMostLines + 1, nullptr);
    if (!free_[sizeClass]) {
        auto* chunk = static_cast<Chunk*>(::operator new(kChunkBytes, kChunkAlignment));
        chunks_.push_back(new (chunk) Chunk{this, sizeClass});
        // With 4 lines of frame a block is 320 bytes, so the 65472 bytes behind the header line
        // hold 204 blocks and the remainder goes unused. The loop counts down, so the lowest block
        // is linked last and handed out first.
        const std::size_t bytes = BlockBytes(sizeClass);
        std::byte* first = reinterpret_cast<std::byte*>(chunk) + kLine;
        // Linked in address order, so that routines started one after another lie one after another.
        for (std::size_t i = (kChunkBytes - kLine) / bytes; i-- > 0;) {
            std::byte* block = first + i * bytes;
            NextFree(block) = free_[sizeClass];
            free_[sizeClass] = block;
            Poison(block, bytes);
        }
    }
    std::byte* block = free_[sizeClass];
    free_[sizeClass] = NextFree(block);
    Unpoison(block, BlockBytes(sizeClass));
    ++live_;
    return block;
}

void RoutinePool::Release(std::byte* block, std::uint8_t flags) noexcept {
    if (flags & kFromHeap) {
        ::operator delete(block, kBlockAlignment);
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const auto* chunk = reinterpret_cast<const Chunk*>(address - address % kChunkBytes);
    RoutinePool* pool = chunk->pool;
    // The link overwrites the flags byte at the block's start, which is why the flags arrive by
    // value.
    NextFree(block) = pool->free_[chunk->sizeClass];
    pool->free_[chunk->sizeClass] = block;
    Poison(block, BlockBytes(chunk->sizeClass));
    // Deleting the pool frees the chunk this block lies in, so neither may be touched afterwards.
    if (--pool->live_ == 0 && pool->retired_)
        delete pool;
}

void RoutinePool::ReleaseFrame(void* frame) noexcept {
    std::uint8_t& flags = FlagsOf(frame);
    flags &= ~kFrameLive;
    if (!(flags & kTaskLive))
        Release(BlockOf(frame), flags);
}

void* RoutinePool::TakeTaskRoom(void* frame, std::size_t taskBytes) noexcept {
    assert(taskBytes <= kTaskRoom && taskBytes % 8 == 0);
    std::uint8_t& flags = FlagsOf(frame);
    assert((flags & kFrameLive) && !(flags & kTaskLive));
    flags |= kTaskLive;
    // Ending the task where the frame begins lets RoutineTask::Root find the frame at this + 1. A
    // 56-byte task starts at byte 8, clear of the flags.
    return static_cast<std::byte*>(frame) - taskBytes;
}

void RoutinePool::ReleaseTaskRoom(void* frame) noexcept {
    std::uint8_t& flags = FlagsOf(frame);
    flags &= ~kTaskLive;
    if (!(flags & kFrameLive))
        Release(BlockOf(frame), flags);
}

void RoutinePool::Retire(std::unique_ptr<RoutinePool> pool) {
    if (pool && pool->live_ != 0) {
        pool->retired_ = true;
        static_cast<void>(pool.release()); // the release of its last block deletes it
    }
}

} // namespace engine
