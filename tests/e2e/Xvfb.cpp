/*
 * Runs a virtual X display and reads its picture from the file Xvfb keeps in the -fbdir directory,
 * without being an X client. The constructor blocks until Xvfb reports its display number, so
 * display_ is set once it returns. Screen checks the file and takes a copy, from which
 * ScreenPicture::Pixel then picks single colours.
 */
#include "tests/e2e/Xvfb.h"

#include "tests/e2e/Programs.h"

#include "engine/io/Files.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace e2e {

std::optional<std::filesystem::path> Xvfb::Program() {
    return FindProgram("Xvfb");
}

Xvfb::Xvfb(int width, int height) {
    const auto program = Program();
    if (!program)
        throw std::runtime_error("Xvfb is not installed");
    // Xvfb writes the display number it took to this pipe once it accepts clients.
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("no pipe for Xvfb");
    // Xvfb inherits the write end under this same number, since pipe() sets no close-on-exec flag.
    const std::string fd = std::to_string(ready[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args{
        program->string(),         "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-fbdir",
        screenDir_.path().string()};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program->c_str(), nullptr, nullptr, argv.data(), environ);
    ::close(ready[1]);
    // The parent's own write end has to be closed before this loop: then read returns 0 if Xvfb
    // exits without reporting, instead of waiting forever.
    std::string number;
    char c = 0;
    while (spawned == 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ready[0]);
    if (spawned != 0 || number.empty()) {
        // A constructor that throws gets no destructor call, so the child is stopped and reaped
        // here.
        if (spawned == 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

engine::Color32 ScreenPicture::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {};
    // Rows are rowBytes apart and pixels 4 bytes: with rows of 5120 bytes, pixel (10, 2) lies
    // 10280 bytes after offset. The bytes come as blue, green, red, hence the reversed order
    // below.
    const uint8_t* p = bytes.data() + offset + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * 4;
    return {p[2], p[1], p[0], 255};
}

std::optional<ScreenPicture> Xvfb::Screen() const {
    // An X window dump: a header of big-endian 32-bit fields (its size first), the colour map, the pixels.
    auto bytes = engine::ReadFileBytes(screenDir_.path() / "Xvfb_screen0");
    auto field = [&](std::size_t i) {
        const uint8_t* p = bytes->data() + i * 4;
        return static_cast<std::size_t>(p[0]) << 24 | static_cast<std::size_t>(p[1]) << 16 |
               static_cast<std::size_t>(p[2]) << 8 | p[3];
    };
    constexpr std::size_t kFields = 25, kColourEntry = 12;
    // The tests for a missing or short file must come first, as field() reads the bytes unchecked.
    if (!bytes || bytes->size() < kFields * 4 || field(11) != 32 || field(7) != 0)
        return std::nullopt; // 32 bits a pixel, least significant byte first, as Xvfb writes 24-bit screens
    ScreenPicture picture;
    picture.width = static_cast<int>(field(4));
    picture.height = static_cast<int>(field(5));
    picture.rowBytes = field(12);
    // The pixels follow the header and the colour map: a header of 160 bytes and 256 colours put
    // them at 160 + 3072 = 3232.
    picture.offset = field(0) + field(19) * kColourEntry;
    // A file shorter than its header promises gives no picture, so the last rows cannot lie past
    // its end.
    if (picture.offset + picture.rowBytes * static_cast<std::size_t>(picture.height) > bytes->size())
        return std::nullopt;
    // The move comes last because field() reads through bytes.
    picture.bytes = std::move(*bytes);
    return picture;
}

Xvfb::~Xvfb() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace e2e
