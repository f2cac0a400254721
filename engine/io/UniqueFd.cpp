#include "engine/io/UniqueFd.h"

#include <unistd.h>

namespace engine {

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_); // nothing can be done about a failed close here; Close() reports it
    fd_ = fd;
}

bool UniqueFd::Close() {
    const int fd = Release();
    return fd >= 0 && ::close(fd) == 0;
}

void UniqueFile::Reset(std::FILE* file) {
    if (file_)
        std::fclose(file_);
    file_ = file;
}

bool UniqueFile::Close() {
    std::FILE* file = std::exchange(file_, nullptr);
    return file && std::fclose(file) == 0;
}

} // namespace engine
