/*
 * Writes a loaded Content out as a server tree or as the built-in data of a package. Publish works
 * from a plan, one AppPublish per app in the order of Content::Apps, and PublishApp writes each
 * app's files, packs and version file. Package picks the packed or the unpacked form by platform
 * and ends with config.json. Both do their writing through a Writer inside Run, which turns
 * exceptions into the result's error, and both work out the number of steps beforehand, so a
 * change in what is written must be matched in those totals.
 */
#include "tools/packer/Publisher.h"

#include "engine/io/Files.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "tools/packer/ZipWriter.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>

namespace packer {
namespace {

namespace fs = std::filesystem;
using H = resident::HotUpdateAndDownload;

struct PublishError {
    std::string text;
};

// Counts the steps of a run and reports each.
class Steps {
public:
    // progress is held by reference and must outlive this object.
    Steps(std::size_t total, const Progress& progress) : total_(total), progress_(progress) {}
    // The count goes up before the call, so the first report says 1 and the last one equals the
    // total.
    void Done(std::string_view step) {
        if (progress_)
            progress_(++done_, total_, step);
    }

private:
    std::size_t done_ = 0;
    std::size_t total_;
    const Progress& progress_;
};

// What a run writes, each file through a temporary name in its own folder, so that a reader of the tree
// sees the old file or the new one.
class Writer {
public:
    // root and contentKey matter to SignedText alone; Package leaves both out and so writes no
    // signatures.
    explicit Writer(PublishResult& result, const fs::path& root = {}, const engine::PrivateKey* contentKey = nullptr)
        : result_(result), root_(root), contentKey_(contentKey) {}

    // A file is recorded once it is in place, so after a failure the list still tells what was
    // written.
    void Text(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::string reason;
        if (!engine::WriteFileAtomic(file, text, &reason))
            throw PublishError{file.string() + ": " + reason};
        result_.written.push_back(file);
    }

    // App files copied this way are not added to the result's written list.
    void Copy(const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::path temp = to;
        temp += ".part";
        // overwrite_existing lets a run take over a ".part" file that an interrupted one left
        // behind. The rename stays within one folder, so it replaces the target in one step.
        fs::copy_file(from, temp, fs::copy_options::overwrite_existing);
        fs::rename(temp, to);
    }

    void Pack(const fs::path& file, const PackContent& pack) {
        fs::create_directories(file.parent_path());
        std::string reason;
        if (!WriteZip(file, Items(pack), &reason))
            throw PublishError{reason};
        // PackWithMeta narrows the size to 32 bits for the metadata, so a larger pack has to be
        // stopped before that.
        if (fs::file_size(file) > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max()))
            throw PublishError{file.string() + " is larger than a pack may be (2 GiB)"};
        result_.written.push_back(file);
    }

    // A version file or pack metadata: with a content key, its signature goes first, so that a reader never
    // finds the new file beside no signature or the old one.
    void SignedText(const fs::path& file, const std::string& text) {
        if (contentKey_) {
            // The signed path starts below the output folder and uses "/" on every system, for
            // example "android/production/3/room1.txt". It therefore holds the platform, channel
            // and version as well as the name.
            const std::string path = file.lexically_relative(root_).generic_string();
            const auto signature = resident::SignContent(
                *contentKey_, path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            fs::path sig = file;
            sig += std::string(resident::kContentSignatureExtension);
            Text(sig, std::string(signature.begin(), signature.end()));
        }
        Text(file, text);
    }

    // The pack and, beside it, its metadata file.
    void PackWithMeta(const fs::path& file, const PackContent& pack) {
        // The digest and size are taken from the finished zip, so the pack has to be written
        // first.
        Pack(file, pack);
        const auto size = fs::file_size(file);
        fs::path meta = file;
        meta += std::string(resident::kZipMetaExtension);
        SignedText(meta,
                   resident::ZipMetaText({resident::Util::md5file(file.string()), static_cast<std::int32_t>(size)}));
    }

private:
    // The pack's folder entries (its own folder first, then every folder above a file), then its files.
    static std::vector<ZipItem> Items(const PackContent& pack) {
        // Starts with the pack's own folder, so a pack without files still gets one entry. The set
        // drops repeats and sorts a folder before those inside it, as its name is a prefix of
        // theirs.
        std::set<std::string> folders{pack.folder};
        // For "room1/ui/a.ab" the slashes at 5 and 8 add "room1/" and "room1/ui/".
        for (const auto& file : pack.files)
            for (auto slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1))
                folders.insert(file.path.substr(0, slash + 1));
        std::vector<ZipItem> items;
        for (const auto& folder : folders)
            items.push_back({folder, {}});
        for (const auto& file : pack.files)
            items.push_back({file.path, file.source});
        return items;
    }

    PublishResult& result_;
    fs::path root_;                        // of the server tree: signed paths are relative to it
    const engine::PrivateKey* contentKey_; // none: nothing is signed
};

// Returns a reference into app, which must outlive its use.
const PackContent& PackOf(const AppContent& app, PackKind kind) {
    for (const auto& pack : app.packs)
        if (pack.kind == kind)
            return pack;
    throw PublishError{"app " + app.name + " has no such pack"};
}

// Requires content.package to be set, which Package checks. The names and versions run in parallel
// and cover every sub-app, while the comma-separated list has the local ones: room1 (version 3,
// local) and level2 (version 5) give "room1", ["room1", "level2"] and [3, 5].
std::string ConfigJson(const Content& content) {
    const PackageSettings& p = *content.package;
    std::string local;
    std::vector<std::string> names;
    std::vector<std::int32_t> versions;
    for (const auto& s : content.subapps) {
        if (s.local)
            local += (local.empty() ? "" : ",") + s.name;
        names.push_back(s.name);
        versions.push_back(s.version);
    }
    // ordered_json keeps the keys in the order written here.
    nlohmann::ordered_json config{{"DebugMode", content.channel == "test"},
                                  {"UpdateMode", p.UpdateMode},
                                  {"wrapVersion", content.mainapp.version},
                                  {"resVersion", p.resVersion},
                                  {"timeOut", p.timeOut},
                                  {"eventLevel", p.eventLevel},
                                  {"testLocalUrl", p.testLocalUrl},
                                  {"iosLocalPro", local},
                                  {"androidLocalPro", local},
                                  {"subappName", names},
                                  {"subappVersion", versions}};
    return config.dump(4) + "\n";
}

// Reports one step per file, one per pack and one for the version file, the sum that Publish
// announces.
void PublishApp(const AppContent& app, AppPublish& plan, Writer& writer, Steps& steps) {
    const fs::path dir = plan.versionFile.parent_path();
    for (const auto& file : app.Files()) {
        writer.Copy(file.source, dir / file.path);
        steps.Done(file.path);
    }
    // The optional needs a value before the loop can add to it; until here it is empty, meaning
    // that no packs were written.
    plan.packBytes = 0;
    for (const auto& pack : app.packs) {
        const std::string name = resident::PackName(app.name, pack.kind);
        writer.PackWithMeta(dir / name, pack);
        *plan.packBytes += fs::file_size(dir / name);
        steps.Done(name);
    }
    // Writes the text made at planning time, so the source files must not change between the plan
    // and this point.
    writer.SignedText(plan.versionFile, plan.versionText);
    steps.Done(app.name + ".txt");
}

// The files an app's published version file lists, or nothing when there is none or it does not parse.
std::vector<std::string> Listed(const std::string& versionText) {
    // With an empty list PlanPublish finds no orphans, so a version file that does not parse never
    // leads to deletions.
    std::vector<std::string> paths;
    if (auto parsed = resident::ParseVersionFile(versionText))
        for (const auto& entry : parsed->files)
            paths.emplace_back(entry.path);
    return paths;
}

void PackageUnpacked(const Content& content, const fs::path& assets, Writer& writer, Steps& steps) {
    // The whole folder is copied to the device: what an earlier build left in the app folders would be too.
    for (const AppContent* app : content.Apps())
        for (const auto& pack : app->packs)
            fs::remove_all(assets / pack.folder);
    // A separate loop, because all apps share "bytes/": clearing it for a later app would delete
    // the code files just copied for an earlier one.
    for (const AppContent* app : content.Apps()) {
        if (app != &content.mainapp && !app->local)
            continue;
        for (const auto& file : app->Files()) {
            writer.Copy(file.source, assets / file.path);
            steps.Done(file.path);
        }
        writer.Text(assets / (app->name + ".txt"), VersionFileText(*app));
        steps.Done(app->name + ".txt");
    }
}

// The main app makes four steps here, three packs and its version file.
void PackagePacked(const Content& content, const fs::path& assets, Writer& writer, Steps& steps) {
    for (PackKind kind : {H::BytesFile, H::ABFile, H::RawFile}) {
        const std::string name = resident::BuiltInPackName(kind);
        writer.Pack(assets / name, PackOf(content.mainapp, kind));
        steps.Done(name);
    }
    writer.Text(assets / (content.mainapp.name + ".txt"), VersionFileText(content.mainapp));
    steps.Done(content.mainapp.name + ".txt");
    for (const auto& s : content.subapps) {
        if (!s.local)
            continue;
        const std::string name = resident::PackName(s.name, H::ABFile);
        writer.Pack(assets / name, PackOf(s, H::ABFile));
        writer.Text(assets / (s.name + ".txt"), VersionFileText(s));
        // One step stands for both files of a sub-app, as Package counts it.
        steps.Done(name);
    }
}

// ok is set only once body has returned. After a failure nothing is rolled back, and the result
// keeps the files written up to then.
template <class Body>
PublishResult Run(Body&& body, const fs::path& root = {}, const engine::PrivateKey* contentKey = nullptr) {
    PublishResult result;
    try {
        Writer writer(result, root, contentKey);
        body(writer);
        result.ok = true;
    } catch (const PublishError& e) {
        result.error = e.text;
    } catch (const fs::filesystem_error& e) {
        result.error = e.what();
    }
    return result;
}

} // namespace

// The files come sorted, so the same content always gives the same bytes; PlanPublish relies on
// this when it compares texts. An app without files gives an empty text.
std::string VersionFileText(const AppContent& app) {
    std::string text;
    for (const auto& file : app.Files())
        text += file.path + "|" + resident::Util::md5file(file.source.string()) + "\n";
    return text;
}

std::vector<AppPublish> PlanPublish(const Content& content, const fs::path& out) {
    const fs::path tree = out / content.platform / content.channel;
    std::vector<AppPublish> plan;
    // Apps with the same version number share a version folder, so this set has to span all of
    // them.
    std::set<fs::path> written; // by any app of this run
    for (const AppContent* app : content.Apps()) {
        AppPublish p;
        p.name = app->name;
        p.version = app->version;
        p.versionFile = tree / std::to_string(app->version) / (app->name + ".txt");
        p.versionText = VersionFileText(*app);
        p.files = app->Files().size();
        for (const auto& file : app->Files()) {
            p.bytes += fs::file_size(file.source);
            written.insert(p.versionFile.parent_path() / file.path);
        }
        p.packs = app->packs.size();
        // Without a published file to read, the state stays at its default, New.
        if (const auto published = engine::ReadFile(p.versionFile)) {
            p.state = *published == p.versionText ? VersionState::Unchanged : VersionState::Changed;
            if (p.state == VersionState::Changed)
                p.orphans = Listed(*published);
        }
        plan.push_back(std::move(p));
    }
    // Waits until every app has added its paths. If a code file moves from level2 to room1 and
    // both are at version 3, the old level2.txt lists it but room1 writes it, so it must not be
    // removed.
    for (auto& p : plan)
        std::erase_if(p.orphans,
                      [&](const std::string& path) { return written.count(p.versionFile.parent_path() / path) != 0; });
    return plan;
}

PublishResult Publish(const Content& content, const fs::path& out, const Progress& progress,
                      const std::optional<engine::PrivateKey>& contentKey) {
    return Publish(content, out, PlanPublish(content, out), progress, contentKey);
}

// plan is taken by value because PublishApp fills in packBytes; the caller gets it back in the
// result, also after a failure.
PublishResult Publish(const Content& content, const fs::path& out, std::vector<AppPublish> plan,
                      const Progress& progress, const std::optional<engine::PrivateKey>& contentKey) {
    const auto apps = content.Apps();
    std::size_t total = 0;
    // An app with 10 files counts 10 + 3 + 1 = 14 steps.
    for (const AppContent* app : apps)
        total += app->Files().size() + app->packs.size() + 1;
    Steps steps(total, progress);
    auto result = Run(
        [&](Writer& writer) {
            // Plan entries and apps are paired by position, so the plan must list the same apps in
            // the same order.
            if (plan.size() != apps.size())
                throw PublishError{"the plan is not of this content"};
            for (std::size_t i = 0; i < apps.size(); ++i)
                PublishApp(*apps[i], plan[i], writer, steps);
            // Devices reading the new version files no longer ask for these.
            for (const auto& p : plan)
                for (const auto& orphan : p.orphans)
                    fs::remove(p.versionFile.parent_path() / orphan);
        },
        out, contentKey ? &*contentKey : nullptr);
    // Moved only now, since the function given to Run still works on plan.
    result.apps = std::move(plan);
    return result;
}

PublishResult Package(const Content& content, const fs::path& packageDir, const Progress& progress) {
    if (!content.package)
        return {false, "the description has no \"package\" settings", {}};
    if (content.subapps.empty())
        return {false, "a package needs at least one sub-app: the launch configuration's version list is read", {}};
    const bool unpacked = content.platform == "ios";
    // Starts at 1 for config.json. An Android package with one local sub-app has 1 + 4 + 1 = 6
    // steps; in the unpacked form each shipped app counts its files and its version file.
    std::size_t total = 1;
    for (const AppContent* app : content.Apps()) {
        if (app != &content.mainapp && !app->local)
            continue;
        total += unpacked ? app->Files().size() + 1 : (app == &content.mainapp ? 4 : 1);
    }
    Steps steps(total, progress);
    return Run([&](Writer& writer) {
        const fs::path assets = packageDir / "StreamingAssets";
        if (unpacked)
            PackageUnpacked(content, assets, writer, steps);
        else
            PackagePacked(content, assets, writer, steps);
        // Comes last in both forms, so a run that fails earlier does not write a new
        // configuration.
        writer.Text(assets / "config.json", ConfigJson(content));
        steps.Done("config.json");
    });
}

} // namespace packer
