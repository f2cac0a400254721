#pragma once
// While armed, a fatal signal (segmentation fault, bus error, illegal instruction, arithmetic fault, abort)
// writes a small report to a file, then ends the process as the signal would have: "signal 11 (SIGSEGV)"
// and a backtrace, one frame a line. The handler does only what is safe in a signal handler: the file's path
// is kept in a fixed buffer when arming, and the report goes out with open, write and backtrace_symbols_fd.
//
//   CrashHandler::Arm(P + "/.boot/crash");   // the game logic is about to run
//   CrashHandler::Disarm();                  // its start is confirmed: crashes are no longer boot failures
//
// Signal dispositions belong to the process, so the armed state does too: one report file at a time.
#include <string>

namespace resident {

class CrashHandler {
public:
    static void Arm(const std::string& reportFile);
    static void Disarm();
};

} // namespace resident
