#pragma once
// Weak handles to objects of any class, for callbacks and scheduled work that must do nothing once their
// target is gone. The target owns a WeakFactory; handles read null once it is destroyed or invalidated.
//
//   class Group {
//       engine::WeakFactory<Group> weak_{this};
//   public:
//       engine::Weak<Group> GetWeak() { return weak_.GetWeak(); }
//   };
//   auto report = [group = g.GetWeak()] { if (auto* g = group.Get()) g->Completed(); };
//
// Main thread only: the count of handles is a plain integer, so that handing them out costs no atomic.
// Debug builds check the thread.
#include <cstdint>
#include <utility>

namespace engine {

template <class T> class WeakSource;

namespace detail {
// Fails in a debug build when called off the thread the running engine was made on.
void CheckMainThread();

struct WeakCell {
    void* target;       // null once invalidated
    std::uint32_t refs; // handles, plus one for the factory while it still points here
};

// Drops one reference and frees the cell with the last. Out of line: g++ 12 cannot tell cells apart once
// this is inlined into code holding several, and warns of a use after free that cannot happen.
void ReleaseCell(WeakCell* cell);
} // namespace detail

template <class T> class Weak {
public:
    Weak() = default;
    Weak(const Weak& other) : cell_(other.cell_) { Retain(); }
    Weak(Weak&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Weak& operator=(Weak other) noexcept {
        std::swap(cell_, other.cell_);
        return *this;
    }
    ~Weak() { Reset(); }

    T* Get() const {
        Check();
        return cell_ ? static_cast<T*>(cell_->target) : nullptr;
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() {
        Check();
        detail::ReleaseCell(std::exchange(cell_, nullptr));
    }

private:
    friend class WeakSource<T>;
    explicit Weak(detail::WeakCell* cell) : cell_(cell) { Retain(); }
    void Retain() {
        Check();
        if (cell_)
            ++cell_->refs;
    }
    static void Check() {
#ifndef NDEBUG
        detail::CheckMainThread();
#endif
    }

    detail::WeakCell* cell_ = nullptr;
};

// What a WeakFactory is made of: the handles' shared cell, without the target, which each GetWeak passes in.
// For owners that cannot spare the factory's pointer to them (a started routine packs its state into one
// cache line).
template <class T> class WeakSource {
public:
    WeakSource() = default;
    ~WeakSource() { Invalidate(); }
    WeakSource(const WeakSource&) = delete;
    WeakSource& operator=(const WeakSource&) = delete;

    // target is the owner, the same one every time.
    Weak<T> GetWeak(T* target) {
        Weak<T>::Check();
        if (!cell_)
            cell_ = new detail::WeakCell{target, 1};
        return Weak<T>(cell_);
    }
    // The handles given out so far read null from now on; later ones work again.
    void Invalidate() {
        if (!cell_)
            return;
        Weak<T>::Check();
        cell_->target = nullptr;
        detail::ReleaseCell(std::exchange(cell_, nullptr));
    }
    bool HasWeak() const { return cell_ && cell_->refs > 1; }

private:
    detail::WeakCell* cell_ = nullptr; // made with the first handle
};

template <class T> class WeakFactory {
public:
    explicit WeakFactory(T* target) : target_(target) {}
    WeakFactory(const WeakFactory&) = delete;
    WeakFactory& operator=(const WeakFactory&) = delete;

    Weak<T> GetWeak() { return source_.GetWeak(target_); }
    // The handles given out so far read null from now on; later ones work again.
    void Invalidate() { source_.Invalidate(); }
    bool HasWeak() const { return source_.HasWeak(); }

private:
    T* target_;
    WeakSource<T> source_;
};

} // namespace engine
