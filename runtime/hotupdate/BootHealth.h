#pragma once
// Boot health: whether the main app's version and module release started well, and the rollback of one
// that did not.
//
// Before the game logic's entry runs, the launch records atomically which version (the digest of
// P/mainapp.txt) and module release is starting; a crash handler is armed from then on. The start is
// confirmed good once the entry has returned and the next page has been up for kConfirmFrames frames: the
// record says so, the handler is disarmed and the version the install replaced is dropped. A failure is told
// apart by its cause:
//   - a throw, caught around the entry or escaping a hook in the first frames: recorded at once;
//   - death by a signal: the crash handler writes a small report (signal and backtrace) into P/.boot/;
//   - a plain end (a kill, a quit, a power cut): nothing but the record that was never confirmed.
// One throw or crash rolls back at the next launch; unconfirmed plain ends only after two in a row, so a
// child closing the app during start never undoes a good release.
//
// The rollback runs at start-up, before any network: the kept version comes back whole (InstallJournal.h),
// or, with none kept, the built-in content is extracted again; the failed release is marked so that no update
// installs it again; one error line and one "boot_rollback" event (release, cause, report) tell why.
//
//   BootHealth health(P);
//   health.Starting(release);      // just before the entry
//   health.Threw(what);            // the entry or a first frame threw
//   health.Confirmed();            // kConfirmFrames after the next page
//   // next launch, first thing:
//   if (auto rollback = BootHealth::CheckLastStart(P)) ...   // done, logged and sent
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace resident {

class BootHealth {
public:
    // Frames the next page must stay up, after the entry has returned, for a start to count as good.
    static constexpr int kConfirmFrames = 10;
    // Unconfirmed plain ends in a row that roll a release back.
    static constexpr int kPlainEndsToRollBack = 2;
    static constexpr const char* kRollbackEvent = "boot_rollback";

    enum class State { Starting, Good, Threw };
    // The state as the record and `player --state` write it: "starting", "good", "threw".
    static const char* StateName(State state);

    // What the record in P/.boot/launch says.
    struct Record {
        std::string version; // digest of P/mainapp.txt, "" when none is installed
        std::uint32_t release = 0;
        State state = State::Good;
        int starts = 0;    // unconfirmed starts in a row of this version and release
        std::string cause; // what a throw said
    };
    // A rollback done, as P/.boot/rollback keeps the last one.
    struct Rollback {
        std::uint32_t release = 0;
        std::string version;
        std::string cause;    // "throw", "crash" or "unconfirmed"
        std::string report;   // the exception's text or the crash report
        bool builtIn = false; // nothing was kept: the built-in content is extracted again
    };
    // A release marked failed on this device.
    struct Failed {
        std::string version;
        std::uint32_t release = 0;
    };

    explicit BootHealth(std::string dataDir) : dataDir_(std::move(dataDir)) {}

    void Starting(std::uint32_t release);
    void Threw(const std::string& what);
    void Confirmed();

    static std::optional<Record> ReadRecord(const std::string& dataDir);
    static std::optional<Rollback> LastRollback(const std::string& dataDir);
    static std::vector<Failed> FailedReleases(const std::string& dataDir);
    // Whether an update bringing this version file text, or this module release, is one that failed here.
    static bool IsFailedVersion(const std::string& dataDir, const std::string& versionFileText);
    static bool IsFailedRelease(const std::string& dataDir, std::uint32_t release);

    // At start-up, before anything reads the main app's files: rolls back when the last start failed.
    static std::optional<Rollback> CheckLastStart(const std::string& dataDir);

private:
    std::string dataDir_;
};

} // namespace resident
