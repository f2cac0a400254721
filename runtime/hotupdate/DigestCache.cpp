#include "runtime/hotupdate/DigestCache.h"

#include "engine/io/Files.h"

#include <sys/stat.h>

#include <charconv>
#include <sstream>

namespace resident {
namespace {

// Format 2 added the change time; a table of format 1 is not trusted.
constexpr std::string_view kHeader = "resident digest cache 2 ";

// Takes a number up to the next "|" and steps past it: "12|34|" gives 12 and leaves "34|". On
// failure text is not advanced.
template <typename Number> bool ReadNumber(std::string_view& text, Number& number) {
    const auto bar = text.find('|');
    if (bar == std::string_view::npos)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + bar, number);
    if (error != std::errc{} || end != text.data() + bar)
        return false;
    text.remove_prefix(bar + 1);
    return true;
}

} // namespace

DigestCache DigestCache::Load(const std::string& file, std::int64_t nowSeconds) {
    DigestCache cache;
    cache.started_ = nowSeconds;
    auto text = engine::ReadFile(file);
    if (!text || !text->starts_with(kHeader))
        return cache;
    std::istringstream in(*text);
    std::string line;
    std::getline(in, line);
    std::int64_t started = 0;
    std::string_view header(line);
    header.remove_prefix(kHeader.size());
    const auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), started);
    // A table from the future (the clock went back) or older than a week is read again from the files.
    if (error != std::errc{} || end != header.data() + header.size() || started > nowSeconds ||
        nowSeconds - started > kTrustedSeconds)
        return cache;
    DigestCache loaded;
    loaded.started_ = started;
    while (std::getline(in, line)) {
        std::string_view rest(line);
        Entry entry;
        if (!ReadNumber(rest, entry.stamp.size) || !ReadNumber(rest, entry.stamp.modifiedNs) ||
            !ReadNumber(rest, entry.stamp.inode) || !ReadNumber(rest, entry.stamp.changedNs) || rest.size() < 34 ||
            rest[32] != '|')
            return cache; // damaged: none of it is trusted
        entry.digest = rest.substr(0, 32);
        loaded.entries_.insert_or_assign(std::string(rest.substr(33)), std::move(entry));
    }
    loaded.stored_ = std::move(*text);
    return loaded;
}

std::optional<std::string_view> DigestCache::Find(std::string_view path, const Stamp& stamp) const {
    const auto found = entries_.find(path);
    if (found == entries_.end() || found->second.stamp != stamp)
        return std::nullopt;
    return found->second.digest;
}

void DigestCache::Put(std::string path, const Stamp& stamp, std::string digest) {
    entries_.insert_or_assign(std::move(path), Entry{stamp, std::move(digest)});
}

bool DigestCache::Save(const std::string& file) {
    std::string text(kHeader);
    text += std::to_string(started_) + "\n";
    for (const auto& [path, entry] : entries_)
        text += std::to_string(entry.stamp.size) + "|" + std::to_string(entry.stamp.modifiedNs) + "|" +
                std::to_string(entry.stamp.inode) + "|" + std::to_string(entry.stamp.changedNs) + "|" + entry.digest +
                "|" + path + "\n";
    if (text == stored_)
        return true;
    if (!engine::WriteFileAtomic(file, text))
        return false;
    stored_ = std::move(text);
    return true;
}

std::optional<DigestCache::Stamp> StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return DigestCache::Stamp{static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim),
                              static_cast<std::uint64_t>(st.st_ino), ns(st.st_ctim)};
}

} // namespace resident
