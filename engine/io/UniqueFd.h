#pragma once
// Owners of open files: a POSIX descriptor and a C stream, each closed when its owner goes.
//
//   engine::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return Fail(errno);
//   engine::UniqueFile out(std::fopen(path, "wb"));
//   ...
//   if (!out.Close()) return Fail(errno); // a deferred write error shows at close
#include <cstdio>
#include <utility>

namespace engine {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1);
    // Closes now and answers whether the close succeeded (false also when nothing was open).
    bool Close();

private:
    int fd_ = -1;
};

class UniqueFile {
public:
    UniqueFile() = default;
    explicit UniqueFile(std::FILE* file) : file_(file) {}
    ~UniqueFile() { Reset(); }
    UniqueFile(UniqueFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    UniqueFile& operator=(UniqueFile&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.file_, nullptr));
        return *this;
    }
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    void Reset(std::FILE* file = nullptr);
    // Flushes and closes now; false when either fails (or nothing was open), with errno set.
    bool Close();

private:
    std::FILE* file_ = nullptr;
};

} // namespace engine
