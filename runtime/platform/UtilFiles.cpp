/*
 * Reads, writes, deletes, lists and digests files, builds the base paths of each platform, and
 * converts between JSON text and plain containers. Nothing is kept between calls: an operation
 * opens what it needs through an owning handle, which also releases it when an exception passes.
 * Failed C calls go through ThrowFileError, so they look like the errors std::filesystem raises by
 * itself. JSON text comes in through Parse, after which each caller checks the shape it needs, and
 * the ToJson functions write through Dump.
 */
#include "runtime/platform/Util.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Md5.h"
#include "engine/io/UniqueFd.h"
#include "runtime/platform/OrderedJson.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace resident {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr std::string_view kMd5FileFail = "md5file() fail, error:";

// The error number is an argument so that errno is read right after the failed call, before
// building the path or the exception can change it.
[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int error) {
    throw fs::filesystem_error(what, fs::path(path), std::error_code(error, std::generic_category()));
}

engine::UniqueFile OpenFile(const std::string& path, const char* mode) {
    engine::UniqueFile f(std::fopen(path.c_str(), mode));
    if (!f)
        ThrowFileError("cannot open file", path, errno);
    return f;
}

// Digests the open file; answers "" after logging the failure.
std::string Md5Stream(int fd) {
    // The descriptor stays the caller's; nothing here closes it. An empty answer cannot be
    // mistaken for a digest, which has 32 digits.
    std::string error;
    if (auto digest = engine::Md5OfFd(fd, &error))
        return *digest;
    engine::Log::Error(std::string(kMd5FileFail) + error);
    return {};
}

// A discarded value must not get past this point: the callers' shape checks would report a wrong
// type and lose the parser's reason. Text nested beyond kMaxJsonDepth ends here too.
json Parse(const std::string& text) {
    std::string error;
    json j = ParseOrderedJson(text, &error);
    if (j.is_discarded())
        throw std::invalid_argument(error);
    return j;
}

// Compact text; a string that is not UTF-8 cannot be written as JSON.
std::string Dump(const json& j) {
    try {
        return j.dump();
    } catch (const json::exception& e) {
        throw std::invalid_argument(e.what());
    }
}

// Case-sensitive: "hero.png" is listed, while "hero.png.meta", ".nomedia" and "_draft.png" are
// not.
bool Listed(const std::string& name) {
    return !name.ends_with(".meta") && !name.starts_with(".") && !name.starts_with("_");
}

} // namespace

// The choice follows IsMobile, which does not look at gIsIOS, so changing the platform simulated
// in the editor does not move this directory.
std::string Util::DataPath() {
    auto& app = engine::Application::Current();
    return (IsMobile() ? app.persistentDataPath() : app.streamingAssetsPath()) + "/";
}

std::string Util::GetRelativePath() {
    // Mobile data paths are absolute, so the mobile form has four slashes in a row, as its readers expect.
    if (IsMobile())
        return "file:///" + DataPath();
    return "file://" + engine::Application::Current().streamingAssetsPath() + "/";
}

std::string Util::AppContentPath() {
    auto& app = engine::Application::Current();
    switch (app.platform()) {
    case engine::Platform::Android:
        return "jar:file://" + app.dataPath() + "!/assets/";
    case engine::Platform::IOS:
        return app.dataPath() + "/Raw/";
    default:
        return app.dataPath() + "/";
    }
}

std::string Util::md5(std::string_view source) {
    return engine::Md5Hex(source);
}

std::string Util::md5file(const std::string& file) {
    const engine::UniqueFd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f)
        ThrowFileError("cannot open file", file, errno);
    return Md5Stream(f.get());
}

// Differs from md5file only in the open, which throws there and quietly gives "" here. A read that
// fails later is logged by Md5Stream in both.
std::string Util::md5fileOrEmpty(const std::string& file) {
    const engine::UniqueFd f(
        ::open(file.c_str(), O_RDONLY | O_CLOEXEC)); // one look-up: a missing file is a failed open
    return f ? Md5Stream(f.get()) : std::string();
}

// The error_code form makes a failed look-up answer false instead of throwing.
bool Util::HaveDirectory(const std::string& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec);
}

void Util::DeleteDirectory(const std::string& dir, bool recursive) {
    // Deleting what is missing, or a file, is a failure of the caller's, not a quiet success.
    if (!fs::is_directory(dir))
        ThrowFileError("cannot delete directory", dir, fs::exists(dir) ? ENOTDIR : ENOENT);
    // Without recursive only an empty directory can go; fs::remove throws for one that still has
    // entries.
    if (recursive)
        fs::remove_all(dir);
    else
        fs::remove(dir);
}

// A directory is refused first because fs::remove would delete an empty one. A missing file is no
// error, unlike a missing directory in DeleteDirectory.
void Util::DeleteFile(const std::string& path) {
    if (fs::is_directory(path))
        ThrowFileError("cannot delete file", path, EISDIR);
    fs::remove(path);
}

std::string Util::GetFileText(const std::string& path) {
    engine::UniqueFile f = OpenFile(path, "rb");
    std::string text;
    char buffer[1 << 16];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f.get()))
        text.append(buffer, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells a complete
    // text from a cut one.
    if (std::ferror(f.get()))
        ThrowFileError("cannot read file", path, errno);
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return text;
}

void Util::WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    fs::path target(path);
    // A bare name such as "a.bin" has no directory part to create. Directories that already exist
    // are no error.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path());
    engine::UniqueFile f = OpenFile(path, "wb");
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        ThrowFileError("cannot write file", path, errno);
    // fwrite may leave bytes in the stream's buffer, so a full disk can first show when closing;
    // hence the result is checked here too.
    if (!f.Close())
        ThrowFileError("cannot write file", path, errno);
}

std::optional<std::vector<std::string>> Util::GetAllFilesName(const std::string& path) {
    if (!HaveDirectory(path)) {
        engine::Log::Error("文件名:" + path + "不存在！");
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) {
        if (!entry.is_regular_file())
            continue;
        std::string name = entry.path().filename().string();
        if (Listed(name))
            names.push_back(std::move(name));
    }
    return names;
}

bool Util::CheckIsHaveFilesName(const std::string& path, const std::string& name) {
    if (!HaveDirectory(path))
        return false;
    // Compares listed names, so the answer is case-sensitive on every file system.
    const std::string png = name + ".png", jpg = name + ".jpg";
    for (const auto& entry : fs::directory_iterator(path)) {
        std::string file = entry.path().filename().string();
        // The name is compared before the file type is asked, so only a match costs that query.
        // Listed is not applied: "_a" finds "_a.png", although GetAllFilesName leaves that file
        // out.
        if ((file == png || file == jpg) && entry.is_regular_file())
            return true;
    }
    return false;
}

void Util::ClearMemory() {
    engine::Engine::Current().unloadUnusedAssets.Raise();
}

Util::Dictionary Util::JsonToDictionary(const std::string& jsonData) {
    json j = Parse(jsonData);
    if (!j.is_object())
        throw std::invalid_argument("JsonToDictionary: not a JSON object");
    Dictionary dic;
    dic.reserve(j.size());
    // {"a":"x","b":7,"c":true} gives the texts x, 7 and true. A null, array or object member fails
    // the whole conversion. DictionaryToJson writes every value as a string, so 7 comes back as
    // "7".
    for (auto& [key, value] : j.items()) {
        if (value.is_string())
            dic.emplace_back(key, value.get<std::string>());
        else if (value.is_number() || value.is_boolean())
            dic.emplace_back(key, value.dump());
        else
            throw std::invalid_argument("JsonToDictionary: member " + key + " is not a text");
    }
    return dic;
}

std::string Util::DictionaryToJson(const Dictionary& dic) {
    json j = json::object();
    // A key that occurs twice keeps its first position and takes its last value.
    for (auto& [key, value] : dic)
        j[key] = value;
    return Dump(j);
}

std::vector<std::string> Util::JsonToList(const std::string& jsonData) {
    json j = Parse(jsonData);
    if (!j.is_array())
        throw std::invalid_argument("JsonToList: not a JSON array");
    std::vector<std::string> list;
    list.reserve(j.size());
    for (auto& item : j) {
        if (!item.is_string())
            throw std::invalid_argument("JsonToList: an element is not a text");
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::string Util::ListToJson(const std::vector<std::string>& list) {
    return Dump(json(list));
}

nlohmann::ordered_json Util::JsonToJObject(const std::string& jsonData) {
    json j = Parse(jsonData);
    if (!j.is_array())
        throw std::invalid_argument("JsonToJObject: not a JSON array");
    return j;
}

} // namespace resident
