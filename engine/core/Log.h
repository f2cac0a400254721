#pragma once
// The process log. Any thread may write; listeners of the message notification are called on the main
// thread only: at once when the line is written there, otherwise at the start of the next frame.
#include "engine/core/Event.h"

#include <optional>
#include <string>
#include <string_view>

namespace engine {

enum class LogType { Error, Assert, Warning, Log, Exception };

// How much of the log the echo prints: errors (assertions and exceptions with them), warnings too, every
// line (the default), or every line with its stack trace.
enum class LogLevel { Error, Warning, Info, Debug };
// "error", "warning", "info", "debug"; nullopt for anything else.
std::optional<LogLevel> ParseLogLevel(std::string_view name);

class Log {
public:
    using Listener = std::function<void(const std::string& message, const std::string& stackTrace, LogType type)>;

    static void Info(std::string_view message) { Write(LogType::Log, message); }
    // An information line written only while the level is debug: detail nobody needs on an ordinary run.
    static void Debug(std::string_view message);
    static void Warning(std::string_view message) { Write(LogType::Warning, message); }
    static void Error(std::string_view message) { Write(LogType::Error, message); }
    static void Exception(std::string_view message) { Write(LogType::Exception, message); }
    static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

    // The engine's log-message notification.
    [[nodiscard]] static Subscription Subscribe(Listener listener);

    // Whether lines are also printed to standard error (on by default; the LOG_QUIET environment variable
    // turns it off).
    static void SetEcho(bool echo);
    static bool Echoing();
    // What the echo prints (default: the LOG_LEVEL environment variable, else info) and whether each line
    // starts with its UTC time (default: LOG_TIME=1). Listeners get every line whatever the level.
    static void SetLevel(LogLevel level);
    static void SetTimestamps(bool on);
    // Prints one line as the echo does, when the level lets it through; for those who take the echo over.
    static void Print(LogType type, std::string_view message, std::string_view stackTrace = {});

    // Called by the engine: which thread is the main thread, and delivery of lines written elsewhere.
    static void SetMainThread();
    static void DeliverPending();
};

} // namespace engine
