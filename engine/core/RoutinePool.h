#pragma once
// Memory for routine frames. Each block holds, in front of a coroutine frame, room for the RoutineTask that
// runs the routine once it is started, so that a scheduler pass finds a routine's state and its frame side
// by side, on consecutive cache lines:
//
//   | flags | task room: the task ends where the frame begins | frame ...
//   0       8                                                  64
//
// Blocks of one size (whole cache lines of frame) come from a free list over chunks aligned to their size,
// whose first line names the pool and the size. Frames too large for the free lists come from the general
// heap in the same layout, and so do frames made without a pool (no running engine, or another thread).
//
// Main thread only. A pool retired while frames made from it still live (a routine made but never
// started, kept past its engine) stays until the last of them goes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class RoutinePool {
public:
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kFrameOffset = kLine; // where the frame begins in its block
    static constexpr std::size_t kTaskRoom = 56;       // the most a task may take

    RoutinePool() = default;
    ~RoutinePool();
    RoutinePool(const RoutinePool&) = delete;
    RoutinePool& operator=(const RoutinePool&) = delete;

    // A block for a frame of frameBytes, from pool when given and the general heap otherwise; the frame's
    // address. Throws std::bad_alloc.
    static void* AllocateFrame(RoutinePool* pool, std::size_t frameBytes);
    // The frame has been destroyed; its block goes unless a task still lives in its room.
    static void ReleaseFrame(void* frame) noexcept;
    // Where the task of the routine whose root frame this is goes: the taskBytes (at most kTaskRoom, a
    // multiple of 8) just in front of the frame. Marks the room as taken.
    static void* TakeTaskRoom(void* frame, std::size_t taskBytes) noexcept;
    // The task in the room has been destroyed; the block goes unless its frame still lives.
    static void ReleaseTaskRoom(void* frame) noexcept;

    // The owner is done with the pool: it goes now, or with the last frame still made from it.
    static void Retire(std::unique_ptr<RoutinePool> pool);

private:
    struct Chunk;
    std::byte* Take(std::size_t sizeClass);
    static void Release(std::byte* block, std::uint8_t flags) noexcept;

    std::vector<std::byte*> free_; // per size class: the first free block, each linking to the next
    std::vector<Chunk*> chunks_;
    std::size_t live_ = 0; // blocks handed out and not yet released
    bool retired_ = false;
};

} // namespace engine
