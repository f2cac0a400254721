#include "engine/core/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {
namespace {

struct Line {
    LogType type;
    std::string message;
    std::string stackTrace;
};

// The log is process-wide, like standard error: one instance of this state.
struct LogState {
    std::mutex mutex;                  // guards pending and the echo output
    std::deque<Line> pending;          // lines waiting for main-thread delivery
    std::atomic<bool> echo{std::getenv("LOG_QUIET") == nullptr};
    std::atomic<std::thread::id> mainThread{};
    Event<const std::string&, const std::string&, LogType> listeners; // main thread only
    bool delivering = false;           // main thread only
};

LogState& State() {
    static LogState state;
    return state;
}

const char* Prefix(LogType t) {
    switch (t) {
    case LogType::Error: return "E";
    case LogType::Assert: return "A";
    case LogType::Warning: return "W";
    case LogType::Log: return "I";
    case LogType::Exception: return "X";
    }
    return "?";
}

void Deliver(LogState& s, const Line& line) {
    s.delivering = true;
    s.listeners.Raise(line.message, line.stackTrace, line.type);
    s.delivering = false;
}

} // namespace

void Log::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    auto& s = State();
    Line line{type, std::string(message), std::string(stackTrace)};
    if (s.echo) {
        std::lock_guard lock(s.mutex);
        std::fprintf(stderr, "%s: %s\n", Prefix(type), line.message.c_str());
    }
    bool onMain = std::this_thread::get_id() == s.mainThread.load();
    if (onMain && !s.delivering) {
        DeliverPending(); // keep the order of lines queued earlier from other threads
        Deliver(s, line);
        return;
    }
    std::lock_guard lock(s.mutex);
    s.pending.push_back(std::move(line));
}

Subscription Log::Subscribe(Listener listener) { return State().listeners.Subscribe(std::move(listener)); }

void Log::SetEcho(bool echo) { State().echo = echo; }

void Log::SetMainThread() { State().mainThread = std::this_thread::get_id(); }

void Log::DeliverPending() {
    auto& s = State();
    if (s.delivering) return;
    for (;;) {
        Line line;
        {
            std::lock_guard lock(s.mutex);
            if (s.pending.empty()) return;
            line = std::move(s.pending.front());
            s.pending.pop_front();
        }
        Deliver(s, line);
    }
}

} // namespace engine
