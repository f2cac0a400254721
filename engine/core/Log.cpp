/*
 * Prints log lines to standard error and hands them to listeners on the main thread. Write echoes
 * a line first, on the calling thread, then either delivers it at once or queues it under the
 * mutex. DeliverPending empties that queue in order, and the engine must have called SetMainThread
 * on the same thread for direct delivery to happen. The level filters what is printed, not what
 * listeners receive.
 */
#include "engine/core/Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {
namespace {

std::string_view Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Line {
    LogType type;
    std::string message;
    std::string stackTrace;
};

// The log is process-wide, like standard error: one instance of this state.
struct LogState {
    std::mutex mutex;         // guards pending and the echo output
    std::deque<Line> pending; // lines waiting for main-thread delivery
    // Only the variable's presence counts, so LOG_QUIET=0 turns the echo off too.
    std::atomic<bool> echo{std::getenv("LOG_QUIET") == nullptr};
    std::atomic<LogLevel> level{ParseLogLevel(Env("LOG_LEVEL")).value_or(LogLevel::Info)};
    std::atomic<bool> timestamps{Env("LOG_TIME") == "1"};
    // The default id matches no running thread, so lines written before SetMainThread are queued.
    std::atomic<std::thread::id> mainThread{};
    Event<const std::string&, const std::string&, LogType> listeners; // main thread only
    bool delivering = false;                                          // main thread only
};

LogState& State() {
    // Built on first use, which is when the environment variables are read; later changes to them
    // have no effect.
    static LogState state;
    return state;
}

const char* Prefix(LogType t) {
    switch (t) {
    case LogType::Error:
        return "E";
    case LogType::Assert:
        return "A";
    case LogType::Warning:
        return "W";
    case LogType::Log:
        return "I";
    case LogType::Exception:
        return "X";
    }
    return "?";
}

LogLevel LevelOf(LogType t) {
    switch (t) {
    case LogType::Warning:
        return LogLevel::Warning;
    case LogType::Log:
        return LogLevel::Info;
    default:
        return LogLevel::Error;
    }
}

std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Writes over the terminator strftime left at n; 7 ms becomes ".007Z ", with the space
    // separating the time from the prefix.
    std::snprintf(text + n, sizeof text - n, ".%03dZ ", static_cast<int>(ms));
    return text;
}

void Deliver(LogState& s, const Line& line) {
    s.delivering = true;
    s.listeners.Raise(line.message, line.stackTrace, line.type);
    s.delivering = false;
}

} // namespace

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    auto& s = State();
    // Owned copies, since a queued line can outlive the caller's views.
    Line line{type, std::string(message), std::string(stackTrace)};
    if (s.echo)
        Print(type, line.message, line.stackTrace);
    bool onMain = std::this_thread::get_id() == s.mainThread.load();
    // The thread test comes first so that other threads never read delivering. A line written by a
    // listener is queued instead of raising the listeners again from inside themselves.
    if (onMain && !s.delivering) {
        DeliverPending(); // keep the order of lines queued earlier from other threads
        Deliver(s, line);
        return;
    }
    std::lock_guard lock(s.mutex);
    s.pending.push_back(std::move(line));
}

void Log::Debug(std::string_view message) {
    if (State().level == LogLevel::Debug)
        Write(LogType::Log, message);
}

Subscription Log::Subscribe(Listener listener) {
    return State().listeners.Subscribe(std::move(listener));
}

void Log::SetEcho(bool echo) {
    State().echo = echo;
}

bool Log::Echoing() {
    return State().echo;
}

void Log::SetLevel(LogLevel level) {
    State().level = level;
}

void Log::SetTimestamps(bool on) {
    State().timestamps = on;
}

void Log::Print(LogType type, std::string_view message, std::string_view stackTrace) {
    auto& s = State();
    const LogLevel level = s.level;
    // Levels grow with detail: at Warning (1), an Info line (2) is dropped and an Error line (0)
    // is printed.
    if (LevelOf(type) > level)
        return;
    const std::string time = s.timestamps ? UtcNow() : std::string();
    std::lock_guard lock(s.mutex);
    std::fprintf(stderr, "%s%s: %.*s\n", time.c_str(), Prefix(type), static_cast<int>(message.size()), message.data());
    if (level == LogLevel::Debug && !stackTrace.empty())
        std::fprintf(stderr, "%.*s\n", static_cast<int>(stackTrace.size()), stackTrace.data());
}

std::optional<LogLevel> ParseLogLevel(std::string_view name) {
    if (name == "error")
        return LogLevel::Error;
    if (name == "warning")
        return LogLevel::Warning;
    if (name == "info")
        return LogLevel::Info;
    if (name == "debug")
        return LogLevel::Debug;
    return std::nullopt;
}

void Log::SetMainThread() {
    State().mainThread = std::this_thread::get_id();
}

void Log::DeliverPending() {
    auto& s = State();
    if (s.delivering)
        return;
    for (;;) {
        Line line;
        {
            // The lock ends before Deliver, because a listener that logs takes this same
            // non-recursive mutex. Lines it adds are picked up by a later turn of this loop.
            std::lock_guard lock(s.mutex);
            if (s.pending.empty())
                return;
            line = std::move(s.pending.front());
            s.pending.pop_front();
        }
        Deliver(s, line);
    }
}

} // namespace engine
