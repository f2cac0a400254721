/*
 * Writes a short report, the signal and a stack trace, when the process dies of a fatal signal,
 * then lets it die as usual. Arm stores the path and installs the handler, keeping the previous
 * handlers for Disarm to restore. The handler works from static storage and raw file descriptors,
 * because memory allocation and streams may not be used in a signal handler.
 */
#include "runtime/hotupdate/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace resident {
namespace {

struct Fatal {
    int signal;
    const char* name;
};
constexpr std::array<Fatal, 5> kFatal{{
    {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},
    {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"},
}};
constexpr int kMostFrames = 64;

// Process-wide, as signal dispositions are; written only while no handler of ours is installed.
char g_reportFile[4096];
// Entry i belongs to kFatal[i].
struct sigaction g_before[kFatal.size()];
bool g_armed = false;

// write may take only part of the text, so the rest is sent in a loop until an error or a zero
// result.
void Put(int fd, const char* text) {
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Digits are filled from the end of the buffer: 11 is stored as '1', then '1' before it. The do
// loop makes 0 print as "0".
void PutNumber(int fd, int number) {
    char digits[16];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    do {
        digits[--at] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0 && at > 0);
    Put(fd, digits + at);
}

extern "C" void OnFatalSignal(int signal) {
    const int fd = ::open(g_reportFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Put(fd, "signal ");
        PutNumber(fd, signal);
        for (const auto& fatal : kFatal)
            if (fatal.signal == signal) {
                Put(fd, " (");
                Put(fd, fatal.name);
                Put(fd, ")");
            }
        Put(fd, "\n");
        void* frames[kMostFrames];
        // This variant writes straight to the descriptor, while backtrace_symbols would call
        // malloc.
        backtrace_symbols_fd(frames, backtrace(frames, kMostFrames), fd);
        ::fsync(fd);
        ::close(fd);
    }
    // SA_RESETHAND put the default action back: the signal ends the process as it would have.
    ::raise(signal);
}

} // namespace

void CrashHandler::Arm(const std::string& reportFile) {
    // Without this, a second Arm would save our own handler in g_before and lose the earlier ones.
    Disarm();
    // A path that does not fit with its terminator leaves the handler uninstalled.
    if (reportFile.size() >= sizeof g_reportFile)
        return;
    std::memcpy(g_reportFile, reportFile.c_str(), reportFile.size() + 1);
    // backtrace loads its unwinder on first use, which a signal handler must not do.
    void* warm[1];
    backtrace(warm, 1);
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    // SA_NODEFER keeps the signal unblocked inside the handler, so the final raise takes effect at
    // once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kFatal.size(); ++i)
        sigaction(kFatal[i].signal, &action, &g_before[i]);
    g_armed = true;
}

void CrashHandler::Disarm() {
    // Before the first Arm, g_before holds nothing worth restoring.
    if (!g_armed)
        return;
    for (std::size_t i = 0; i < kFatal.size(); ++i)
        sigaction(kFatal[i].signal, &g_before[i], nullptr);
    g_armed = false;
}

} // namespace resident
