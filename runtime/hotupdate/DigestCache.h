#pragma once
// Remembered digests of installed files, so that a check with nothing changed need not read every file again.
// On in the player unless its "digestCache" setting turns it off; off in an engine that does not set it.
//
// P/<app>.digests holds, for each file the last check looked at, its size, modification time (ns), inode,
// change time (ns) and digest. A file whose size, times and inode are unchanged is taken to hold what it held;
// every other is read again. The change time moves with every write and cannot be set back, so a file
// altered in place whose modification time was restored is read again too. The whole table is distrusted,
// and every file read again, at least once a week (from the time the table was started) and whenever it
// cannot be trusted: not a table of this format, or started in the future (the clock was moved back).
//
//   DigestCache cache = DigestCache::Load(file, nowSeconds);     // on the planning worker
//   PlanUpdate(server, installed, staging, &cache);              // reads and refreshes it
//   cache.Save(file);
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace resident {

// An engine extension read by the update check.
struct DigestCacheSetting {
    bool enabled = false;
};

class DigestCache {
public:
    // What identifies a file's bytes without reading them.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::uint64_t inode = 0;
        std::int64_t changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static constexpr std::int64_t kTrustedSeconds = 7 * 24 * 3600;

    // The table in file as of nowSeconds (UTC); empty, and started now, when it cannot be trusted.
    static DigestCache Load(const std::string& file, std::int64_t nowSeconds);

    // The remembered digest of path when its stamp is the one remembered.
    std::optional<std::string_view> Find(std::string_view path, const Stamp& stamp) const;
    void Put(std::string path, const Stamp& stamp, std::string digest);
    void Clear() { entries_.clear(); }
    // Writes the table unless it holds what was last loaded from or saved to the file: a check that found
    // nothing changed writes nothing.
    bool Save(const std::string& file);

    std::size_t size() const { return entries_.size(); }
    std::int64_t started() const { return started_; }

private:
    struct Entry {
        Stamp stamp;
        std::string digest;
    };
    std::int64_t started_ = 0;
    std::map<std::string, Entry, std::less<>> entries_;
    std::string stored_; // the file's text as last loaded or saved
};

// The stamp of the file at path; nullopt when there is no such file.
std::optional<DigestCache::Stamp> StampOf(const std::string& path);

} // namespace resident
