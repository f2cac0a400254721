/*
 * Reads whole files and writes them through POSIX descriptors, turning errno into a message that
 * names the action and the path. Reads loop until the end of the file. An atomic write fills a
 * temporary file beside the target, flushes it if asked and renames it over the target, so the
 * target's name never refers to half-written bytes. WriteNewFile creates its target directly and
 * removes it again if writing fails.
 */
#include "engine/io/Files.h"

#include "engine/io/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace engine {
namespace {

// Takes the error number as a value because cleanup calls made before the report may change errno.
bool Fail(std::string* error, const std::string& what, const std::filesystem::path& path, int err) {
    if (error)
        *error = what + " " + path.generic_string() + ": " + std::strerror(err);
    return false;
}

// One write may take fewer bytes than offered: if 4096 of 10000 are taken, the next turn offers
// the remaining 5904.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller's message.
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A temporary name beside the target that no other writer in this or another process uses at the same time.
std::filesystem::path TempNameFor(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = path;
    // For save.json in process 4242 the first name is .save.json.tmp.4242.0. Staying in the
    // target's directory keeps both names on one file system, which rename requires.
    temp.replace_filename("." + path.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                          std::to_string(counter++));
    return temp;
}

} // namespace

namespace {
// Reads the whole file into any byte container.
template <class Bytes> std::optional<Bytes> ReadWhole(const std::filesystem::path& path, std::string* error) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        Fail(error, "can't open", path, errno);
        return std::nullopt;
    }
    Bytes bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        // A signal arriving before any data was read is no failure; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) { // a directory lands here too (EISDIR)
            Fail(error, "can't read", path, errno);
            return std::nullopt;
        }
        // The end is where read returns 0, not a size asked for beforehand, so a file that changes
        // length meanwhile is still read to its end.
        if (n == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}
} // namespace

bool IsFile(const std::filesystem::path& path) {
    // With an error code the query does not throw on a system error; a path that cannot be
    // examined counts as no file.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string* error) {
    return ReadWhole<std::string>(path, error);
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path, std::string* error) {
    return ReadWhole<std::vector<std::uint8_t>>(path, error);
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error, Flush flush) {
    std::filesystem::path temp;
    int fd = -1;
    // A name already taken (a leftover of a crash) moves on to the next one.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = TempNameFor(path);
        // O_EXCL makes the open fail if the name exists, so another writer's file is never
        // truncated. The process's umask narrows the 0666.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another try; a missing directory or a denied permission would
        // fail the same way each time.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Fail(error, "can't create", temp, errno);

    UniqueFd file(fd);
    // The bytes are flushed before the rename, since otherwise a power loss could leave the new
    // name on disk without its content. Closing counts too, because some file systems report a
    // write error only then.
    if (!WriteAll(file.get(), bytes) || (flush != Flush::Unflushed && ::fsync(file.get()) != 0) || !file.Close()) {
        // Saved first, because unlink may overwrite errno.
        int err = errno;
        ::unlink(temp.c_str());
        return Fail(error, "can't write", temp, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Fail(error, "can't replace", path, err);
    }

    if (flush != Flush::Durable)
        return true;
    // The rename is durable only once the directory entry is on disk.
    std::filesystem::path dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0 || ::fsync(dirFd.get()) != 0)
        return Fail(error, "can't flush", dir, errno);
    return true;
}

bool WriteNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned permissions, std::string* error) {
    // An existing file fails here, before the cleanup below can be reached, so the unlink applies
    // only to a file this call created.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions)));
    if (file.get() < 0)
        return Fail(error, "can't create", path, errno);
    if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.Close()) {
        const int err = errno;
        ::unlink(path.c_str());
        return Fail(error, "can't write", path, err);
    }
    return true;
}

} // namespace engine
