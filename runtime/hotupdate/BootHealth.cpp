/*
 * Carries the outcome of one launch to the next through small text files in the boot folder.
 * Starting writes the record and arms the crash handler; Threw or Confirmed then disarms it and
 * settles the record. At the next launch CheckLastStart has to run before Starting, which deletes
 * the crash report and overwrites the record. When it finds a failure it restores the kept version
 * or falls back to the built-in content, then adds to the failed list that IsFailedVersion and
 * IsFailedRelease search.
 */
#include "runtime/hotupdate/BootHealth.h"

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "runtime/config/ModuleFiles.h"
#include "runtime/hotupdate/CrashHandler.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/NoFollow.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/platform/Util.h"
#include "runtime/services/AnalyticsManager.h"

#include <charconv>
#include <sstream>

namespace resident {
namespace {

constexpr const char* kLine = "BootHealth>>> ";
// What an event parameter carries of a crash report: the signal and the first frames.
constexpr std::size_t kReportInEvent = 1000;

struct Files {
    std::string dataDir;
    std::string Folder() const { return dataDir + "/" + std::string(kBootFolder); }
    std::string Record() const { return Folder() + "/launch"; }
    std::string Crash() const { return Folder() + "/crash"; }
    std::string Failed() const { return Folder() + "/failed"; }
    std::string Rollback() const { return Folder() + "/rollback"; }
    std::string MainAppVersionFile() const {
        return dataDir + "/" + std::string(HotUpdateAndDownload::MAINAPP) + ".txt";
    }
};

// Lenient on purpose of never failing: text without leading digits and numbers beyond 32 bits give
// 0, and "12x" gives 12.
std::uint32_t Number(std::string_view text) {
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// "key value" lines, one line a key; a multi-line value comes last, after a line holding its key alone.
std::string Field(std::string_view key, std::string_view value) {
    return std::string(key) + " " + std::string(value) + "\n";
}
// The key must be followed by a space, so "release" does not match a line starting with
// "releases". The first match wins, so report text at the end of a file cannot override a field
// written before it.
std::optional<std::string> Value(const std::string& text, std::string_view key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ' ')
            return line.substr(key.size() + 1);
    return std::nullopt;
}

// A failed write is only logged, so callers carry on and cannot tell that the file is unchanged.
void Write(const Files& files, const std::string& path, const std::string& text) {
    if (std::string error; !WriteInside(files.dataDir, path, text, &error))
        engine::Log::Error(std::string(kLine) + error);
}

void WriteRecord(const Files& files, const BootHealth::Record& record) {
    Write(files, files.Record(),
          Field("version", record.version.empty() ? "-" : record.version) +
              Field("release", std::to_string(record.release)) + Field("state", BootHealth::StateName(record.state)) +
              Field("starts", std::to_string(record.starts)) + Field("cause", record.cause));
}

// A line break inside a cause would cut it short, and the rest could be read as another field.
std::string OneLine(std::string text) {
    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

} // namespace

const char* BootHealth::StateName(State state) {
    switch (state) {
    case State::Starting:
        return "starting";
    case State::Threw:
        return "threw";
    case State::Good:
        break;
    }
    return "good";
}

void BootHealth::Starting(std::uint32_t release) {
    const Files files{dataDir_};
    Record record{Util::md5fileOrEmpty(files.MainAppVersionFile()), release, State::Starting, 1, {}};
    // Only an unconfirmed start of the same version and release raises the count: a record with
    // starts 1 becomes 2. After a throw, a good start or a change of version or release it begins
    // at 1 again.
    if (const auto last = ReadRecord(dataDir_);
        last && last->state == State::Starting && last->version == record.version && last->release == release)
        record.starts = last->starts + 1;
    // An older report has to go first, or CheckLastStart would blame this start for an earlier
    // crash.
    RemoveInside(dataDir_, files.Crash(), nullptr);
    WriteRecord(files, record);
    // Armed after the record is written, so that a crash report has this start's version and
    // release to go with it.
    CrashHandler::Arm(files.Crash());
}

void BootHealth::Threw(const std::string& what) {
    CrashHandler::Disarm();
    // Without a readable record the defaults are used, so the failure is still written down, with
    // release 0 and no version.
    auto record = ReadRecord(dataDir_).value_or(Record{});
    record.state = State::Threw;
    record.cause = OneLine(what);
    WriteRecord(Files{dataDir_}, record);
    engine::Log::Error(std::string(kLine) + "release " + std::to_string(record.release) +
                       " of the game logic failed during its start: " + record.cause);
}

void BootHealth::Confirmed() {
    CrashHandler::Disarm();
    auto record = ReadRecord(dataDir_).value_or(Record{});
    record.state = State::Good;
    record.starts = 0;
    WriteRecord(Files{dataDir_}, record);
    // Dropped only after the record says good. The other way round, an end between the two steps
    // would leave an unconfirmed start with nothing to go back to.
    PreviousVersion{dataDir_, std::string(HotUpdateAndDownload::MAINAPP)}.Drop();
    engine::Log::Info(std::string(kLine) + "release " + std::to_string(record.release) + " started well");
}

std::optional<BootHealth::Record> BootHealth::ReadRecord(const std::string& dataDir) {
    const auto text = engine::ReadFile(Files{dataDir}.Record());
    if (!text)
        return std::nullopt;
    Record record;
    const auto version = Value(*text, "version").value_or("-");
    record.version = version == "-" ? "" : version;
    record.release = Number(Value(*text, "release").value_or("0"));
    const auto state = Value(*text, "state").value_or("good");
    // Any other text, or a missing state, counts as good, so a damaged record does not cause a
    // rollback.
    record.state = state == "starting" ? State::Starting : state == "threw" ? State::Threw : State::Good;
    record.starts = static_cast<int>(Number(Value(*text, "starts").value_or("0")));
    record.cause = Value(*text, "cause").value_or("");
    return record;
}

std::optional<BootHealth::Rollback> BootHealth::LastRollback(const std::string& dataDir) {
    const auto text = engine::ReadFile(Files{dataDir}.Rollback());
    if (!text)
        return std::nullopt;
    Rollback rollback;
    rollback.release = Number(Value(*text, "release").value_or("0"));
    rollback.version = Value(*text, "version").value_or("");
    rollback.cause = Value(*text, "cause").value_or("");
    rollback.builtIn = Value(*text, "builtin").value_or("0") == "1";
    // The marker is 8 characters long with its two line breaks, so at + 8 is the first character
    // of the report, which is kept whole over several lines.
    if (const auto at = text->find("\nreport\n"); at != std::string::npos)
        rollback.report = text->substr(at + 8);
    return rollback;
}

std::vector<BootHealth::Failed> BootHealth::FailedReleases(const std::string& dataDir) {
    std::vector<Failed> failed;
    std::istringstream in(engine::ReadFile(Files{dataDir}.Failed()).value_or(""));
    std::string version, release;
    // Reads pairs split at white space. This is why an empty version is stored as "-": without it
    // the release would be taken for the version. A missing file gives an empty list, and a last
    // entry without its release is dropped.
    while (in >> version >> release)
        failed.push_back({version == "-" ? "" : version, Number(release)});
    return failed;
}

bool BootHealth::IsFailedVersion(const std::string& dataDir, const std::string& versionFileText) {
    // Comparable with the stored version because Starting records the MD5 of the installed version
    // file.
    const std::string digest = Util::md5(versionFileText);
    for (const auto& failed : FailedReleases(dataDir))
        if (failed.version == digest)
            return true;
    return false;
}

bool BootHealth::IsFailedRelease(const std::string& dataDir, std::uint32_t release) {
    // Release 0 marks an entry that bars only a version, so it must not match.
    for (const auto& failed : FailedReleases(dataDir))
        if (failed.release != 0 && failed.release == release)
            return true;
    return false;
}

std::optional<BootHealth::Rollback> BootHealth::CheckLastStart(const std::string& dataDir) {
    const Files files{dataDir};
    const auto record = ReadRecord(dataDir);
    const auto crash = engine::ReadFile(files.Crash());
    // A report with no unconfirmed or failed start to go with it is deleted unused.
    if (!record || record->state == State::Good) {
        RemoveInside(dataDir, files.Crash(), nullptr);
        return std::nullopt;
    }
    Rollback rollback{record->release, record->version, {}, {}, false};
    // The order sets the cause: a recorded throw comes before a crash report, and plain ends are
    // counted only when there is neither.
    if (record->state == State::Threw) {
        rollback.cause = "throw";
        rollback.report = record->cause;
    } else if (crash) {
        rollback.cause = "crash";
        rollback.report = *crash;
    } else if (record->starts >= kPlainEndsToRollBack) {
        rollback.cause = "unconfirmed";
        rollback.report = "ended " + std::to_string(record->starts) + " times in a row before its start was confirmed";
    } else {
        engine::Log::Warning(std::string(kLine) + "the last launch of release " + std::to_string(record->release) +
                             " ended before its start was confirmed (" + std::to_string(record->starts) + " of " +
                             std::to_string(kPlainEndsToRollBack) + ")");
        // The record stays, so the next Starting can count on from it: the first plain end leaves
        // starts at 1 and only warns, the second brings it to 2 and rolls back.
        return std::nullopt;
    }

    const std::string app(HotUpdateAndDownload::MAINAPP);
    const PreviousVersion previous{dataDir, app};
    // The release floor the kept version came with: a module release above it is the failed one's own.
    const std::uint32_t keptFloor = Number(engine::ReadFile(previous.Release()).value_or("0"));
    // False when the installed version file is no longer the one that failed to start. Nothing is
    // restored or removed then, but the release is still marked failed.
    const bool current = Util::md5fileOrEmpty(files.MainAppVersionFile()) == record->version;
    std::string error;
    if (current && (!previous.Kept() || !RestorePrevious(previous, &error))) {
        if (!error.empty())
            engine::Log::Error(std::string(kLine) + error);
        // The last fallback: the built-in content, extracted again because no version file is installed.
        rollback.builtIn = true;
        RemoveInside(dataDir, files.MainAppVersionFile(), nullptr);
        // HighestLoadedRelease gives 0 once this is gone, so the number the failed release may
        // have left does not outlast it.
        RemoveInside(dataDir, dataDir + "/" + ModuleFiles::kReleaseFile, nullptr);
    }
    const bool newModule = rollback.builtIn || record->release > keptFloor;
    // With a kept floor of 5, a failed release 6 is listed as 6. A failed release 5 is listed as
    // 0: the earlier version came with that module too, so only the version is barred.
    const std::string failedLine = (record->version.empty() ? std::string("-") : record->version) + " " +
                                   std::to_string(newModule ? record->release : 0) + "\n";
    Write(files, files.Failed(), engine::ReadFile(files.Failed()).value_or("") + failedLine);
    Write(files, files.Rollback(),
          Field("release", std::to_string(rollback.release)) + Field("version", rollback.version) +
              Field("cause", rollback.cause) + Field("builtin", rollback.builtIn ? "1" : "0") + "report\n" +
              rollback.report);
    // Removed last: if the process ends before this point, the next launch still finds the record
    // and does the check again. Afterwards there is no record, so the same failure is not handled
    // twice.
    RemoveInside(dataDir, files.Crash(), nullptr);
    RemoveInside(dataDir, files.Record(), nullptr);

    engine::Log::Error(std::string(kLine) + "release " + std::to_string(rollback.release) + " of " + app +
                       " did not start (" + rollback.cause + ": " + OneLine(rollback.report.substr(0, 200)) +
                       "): " + (rollback.builtIn ? "back to the built-in content" : "back to the earlier version") +
                       "; it is not installed again");
    AnalyticsManager::SendEvent(kRollbackEvent,
                                AnalyticsManager::Params{{"release", std::to_string(rollback.release)},
                                                         {"cause", rollback.cause},
                                                         {"report", rollback.report.substr(0, kReportInEvent)}},
                                false);
    return rollback;
}

} // namespace resident
