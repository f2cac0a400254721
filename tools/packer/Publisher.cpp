/*
 * Writes loaded content out in two forms: a server tree that devices update from, and the
 * StreamingAssets folder of an app package. Publishing is planned first: PlanPublish compares the
 * content with the tree, then Publish stores the objects, records the releases, replaces the
 * version files and deletes orphans, in that order. Package writes loose files or archives,
 * depending on the platform. Both work inside Run, which supplies a Writer and turns PublishError
 * and filesystem errors into the result's error text. Steps counts against a total worked out
 * beforehand, so a change to what is written must change that total too.
 */
#include "tools/packer/Publisher.h"

#include "engine/hotcode/CodeSignature.h"
#include "engine/io/Files.h"
#include "runtime/config/CodeCheck.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "tools/packer/ReleaseStore.h"
#include "tools/packer/ZipWriter.h"
#include "tools/store/ObjectStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace packer {
namespace {

namespace fs = std::filesystem;

// Ends a run from any depth; Run catches it and makes text the result's error.
struct PublishError {
    std::string text;
};

// Counts the steps of a run and reports each.
class Steps {
public:
    // Keeps a reference to progress, which must outlive this object. total is not checked against
    // the calls of Done: the caller has to count the same steps that the body will report.
    Steps(std::size_t total, const Progress& progress) : total_(total), progress_(progress) {}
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
    // result, to which written files are added, and contentKey are borrowed and must outlive the
    // writer. root matters for SignedText and PackWithMeta; a caller that uses neither can leave
    // it empty.
    explicit Writer(PublishResult& result, const fs::path& root = {}, const engine::PrivateKey* contentKey = nullptr)
        : result_(result), root_(root), contentKey_(contentKey) {}

    void Text(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::string reason;
        if (!engine::WriteFileAtomic(file, text, &reason))
            throw PublishError{file.string() + ": " + reason};
        result_.written.push_back(file);
    }

    // The rename replaces the target in one step because the temporary file lies in the same
    // folder. A ".part" left by an interrupted run is overwritten. Failures throw
    // filesystem_error, and unlike Text and Pack this does not add the file to result.written.
    void Copy(const fs::path& from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::path temp = to;
        temp += ".part";
        fs::copy_file(from, temp, fs::copy_options::overwrite_existing);
        fs::rename(temp, to);
    }

    // An empty pack still becomes an archive, holding just its own folder entry.
    void Pack(const fs::path& file, const PackContent& pack) {
        fs::create_directories(file.parent_path());
        std::string reason;
        if (!WriteZip(file, Items(pack), &reason))
            throw PublishError{reason};
        // The metadata file carries the size as a signed 32-bit number, so 2147483647 bytes is the
        // most a pack can have.
        if (fs::file_size(file) > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max()))
            throw PublishError{file.string() + " is larger than a pack may be (2 GiB)"};
        result_.written.push_back(file);
    }

    // A version file or pack metadata: with a content key, its signature goes first, so that a reader never
    // finds the new file beside no signature or the old one.
    void SignedText(const fs::path& file, const std::string& text, const resident::ContentRelease& release) {
        if (contentKey_) {
            // The signature covers the path below the root as well as the text, so a file signed
            // for one place does not verify at another. For root "out" and file
            // "out/android/test/12/mainapp.txt" the signed path is "android/test/12/mainapp.txt";
            // PublishHazards must build it the same way.
            const std::string path = file.lexically_relative(root_).generic_string();
            const auto signature = resident::SignContent(
                *contentKey_, path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                release);
            fs::path sig = file;
            sig += std::string(resident::kContentSignatureExtension);
            Text(sig, std::string(signature.begin(), signature.end()));
        }
        Text(file, text);
    }

    // The pack, stored by its digest and under its name, then, beside it, its metadata file; answers the digest.
    std::string PackWithMeta(const fs::path& file, const PackContent& pack, const resident::ContentRelease& release) {
        // The digest is taken from the finished archive, so the pack must be written first. The
        // same digest names the object, goes into the metadata and, through the return value, into
        // the release's list of objects. Narrowing the size loses nothing, because Pack has
        // already thrown for anything larger.
        Pack(file, pack);
        const auto size = fs::file_size(file);
        const std::string digest = resident::Util::md5file(file.string());
        tools::StoreObject(root_, file, digest);
        fs::path meta = file;
        meta += std::string(resident::kZipMetaExtension);
        SignedText(meta, resident::ZipMetaText({digest, static_cast<std::int32_t>(size)}), release);
        return digest;
    }

private:
    // The pack's folder entries (its own folder first, then every folder above a file), then its files.
    static std::vector<ZipItem> Items(const PackContent& pack) {
        // The set drops duplicates and sorts, and a parent sorts before its children because its
        // name is a prefix of theirs. For "room1/a/b.bin" the slashes at 5 and 7 give "room1/" and
        // "room1/a/".
        std::set<std::string> folders{pack.folder};
        for (const auto& file : pack.files)
            for (auto slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1))
                folders.insert(file.path.substr(0, slash + 1));
        std::vector<ZipItem> items;
        // Folders go in ahead of all files, each with an empty source because there is nothing to
        // read for it.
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

// The reference points into app. LoadApp fills in every kind, so the throw is reached only for
// content built some other way.
const PackContent& PackOf(const AppContent& app, PackKind kind) {
    for (const auto& pack : app.packs)
        if (pack.kind == kind)
            return pack;
    throw PublishError{"app " + app.name + " has no such pack"};
}

// Needs content.package to be set; Package checks that before it starts the run.
std::string ConfigJson(const Content& content) {
    const PackageSettings& p = *content.package;
    std::string local;
    std::vector<std::string> names;
    std::vector<std::int32_t> versions;
    for (const auto& s : content.subapps) {
        // The local sub-apps become one comma-separated string, such as "room1,room3", which is
        // written under both platform keys.
        if (s.local)
            local += (local.empty() ? "" : ",") + s.name;
        // Names and versions are two lists matched by index, so they must grow together. They take
        // in every sub-app, also those that are not local.
        names.push_back(s.name);
        versions.push_back(s.version);
    }
    // ordered_json keeps the keys in the order written here; the plain json type would sort them.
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

// The app's files and packs, each into the object store and under its path; the digests go to objects.
void PublishAppFiles(const AppContent& app, AppPublish& plan, Writer& writer, Steps& steps, const fs::path& out,
                     std::set<std::string>& objects) {
    const fs::path dir = plan.versionFile.parent_path();
    // The digests come from the planned version text, so the files are not hashed again and the
    // objects carry exactly the digests that devices will read. Entry i belongs to file i because
    // VersionFileText walks the same sorted list; the size test stops the run if a line was lost
    // in parsing.
    const auto listed = resident::ParseVersionFile(plan.versionText);
    if (!listed || listed->files.size() != app.Files().size())
        throw PublishError{plan.versionFile.string() + ": the version file does not list the app's files"};
    std::size_t i = 0;
    for (const auto& file : app.Files()) {
        const std::string digest(listed->files[i++].digest);
        // Each file is written twice: under its digest in the store, and under its own path in the
        // version folder.
        tools::StoreObject(out, file.source, digest);
        objects.insert(digest);
        writer.Copy(file.source, dir / file.path);
        steps.Done(file.path);
    }
    // packBytes is optional and has no value to add to until it is set to zero here.
    plan.packBytes = 0;
    const resident::ContentRelease release{plan.release, plan.name};
    for (const auto& pack : app.packs) {
        const std::string name = resident::PackName(app.name, pack.kind);
        // PackWithMeta has to run before the next line, which asks for the size of the file it
        // writes.
        objects.insert(writer.PackWithMeta(dir / name, pack, release));
        *plan.packBytes += fs::file_size(dir / name);
        steps.Done(name);
    }
}

// What a folder published before it had a store (or whose store lost an object) lists, put into the store
// before it is replaced: devices installing it keep getting its bytes under its digests. Only a file that
// still has the listed digest is taken.
void StorePublished(const fs::path& out, const AppPublish& plan) {
    // Must run before PublishAppFiles, which overwrites these files in place. Without a version
    // file that parses there is nothing to go by, and nothing is stored.
    const auto text = engine::ReadFile(plan.versionFile);
    const auto published = text ? resident::ParseVersionFile(*text) : std::nullopt;
    if (!published)
        return;
    const fs::path dir = plan.versionFile.parent_path();
    auto store = [&out](const fs::path& file, const std::string& digest) {
        // The cheap test comes first: a file is hashed only when its object is absent from the
        // store.
        if (!fs::exists(out / tools::ObjectPath(digest)) && fs::is_regular_file(file) &&
            resident::Util::md5file(file.string()) == digest)
            tools::StoreObject(out, file, digest);
    };
    for (const auto& entry : published->files)
        store(dir / std::string(entry.path), std::string(entry.digest));
    // The version file lists single files, not packs, so the digest of an old pack is taken from
    // the metadata file beside it. A pack without readable metadata is passed over.
    for (PackKind kind : {resident::BytesFile, resident::ABFile, resident::RawFile}) {
        const fs::path pack = dir / resident::PackName(plan.name, kind);
        const auto meta = engine::ReadFile(fs::path(pack) += std::string(resident::kZipMetaExtension));
        if (const auto parsed = meta ? resident::ParseZipMeta(*meta) : std::nullopt)
            store(pack, parsed->md5);
    }
}

// The files an app's published version file lists, or nothing when there is none or it does not parse.
std::vector<std::string> Listed(const std::string& versionText) {
    // Text that does not parse gives an empty list, so PlanPublish finds no orphans and Publish
    // deletes nothing for that app.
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
    // Copying starts only after every folder has been cleared. Since all apps share "bytes/",
    // clearing and copying app by app would delete the code files of the apps copied before. The
    // clearing also covers sub-apps that are not local, as an earlier build may have included
    // them.
    for (const AppContent* app : content.Apps()) {
        if (app != &content.mainapp && !app->local)
            continue;
        for (const auto& file : app->Files()) {
            writer.Copy(file.source, assets / file.path);
            steps.Done(file.path);
        }
        // Written after the app's files. A sub-app that is not local gets no version file, just as
        // it gets no files.
        writer.Text(assets / (app->name + ".txt"), VersionFileText(*app));
        steps.Done(app->name + ".txt");
    }
}

// The built-in version file of a packed sub-app says what is installed: it may list only what the package
// ships, its bundles pack. Empty: nothing listed is missing.
std::string ListedButNotShipped(const Content& content) {
    // Stops at the first offending file and names it. The main app is not looked at because
    // PackagePacked ships all three of its packs.
    for (const auto& s : content.subapps)
        for (const auto& pack : s.packs)
            if (s.local && pack.kind != resident::ABFile && !pack.files.empty())
                return "the built-in sub-app " + s.name + " ships only its bundles, but its version file would list " +
                       pack.files.front().path +
                       ": leave its raw/ and bytes/ out of the package's content (an update brings them)";
    return {};
}

// The main app's packs go under fixed built-in names, while a sub-app's bundles pack keeps the
// name it has on the server. The steps reported here are four for the main app and one for each
// local sub-app, which Package counts on.
void PackagePacked(const Content& content, const fs::path& assets, Writer& writer, Steps& steps) {
    for (PackKind kind : {resident::BytesFile, resident::ABFile, resident::RawFile}) {
        const std::string name = resident::BuiltInPackName(kind);
        writer.Pack(assets / name, PackOf(content.mainapp, kind));
        steps.Done(name);
    }
    writer.Text(assets / (content.mainapp.name + ".txt"), VersionFileText(content.mainapp));
    steps.Done(content.mainapp.name + ".txt");
    for (const auto& s : content.subapps) {
        if (!s.local)
            continue;
        const std::string name = resident::PackName(s.name, resident::ABFile);
        writer.Pack(assets / name, PackOf(s, resident::ABFile));
        writer.Text(assets / (s.name + ".txt"), VersionFileText(s));
        steps.Done(name);
    }
}

// Calls body with a Writer that fills in the result. ok is set only once body has returned, so any
// throw leaves it unset, while written still lists what was finished before the failure.
// Exceptions of other types are not caught here.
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

// Hashes every source file, so each call reads the app's whole content. An app without files gives
// an empty text. PlanPublish compares the text byte for byte with the published one, so a change
// of format or order would make every version look changed.
std::string VersionFileText(const AppContent& app) {
    std::string text;
    for (const auto& file : app.Files())
        text += file.path + "|" + resident::Util::md5file(file.source.string()) + "\n";
    return text;
}

// Compares the content with the tree under out and describes, app by app, what Publish will do. It
// takes three passes: the orphans and the releases of one app depend on the others, so every app
// must be entered first.
std::vector<AppPublish> PlanPublish(const Content& content, const fs::path& out) {
    std::vector<AppPublish> plan;
    std::set<fs::path> written; // by any app of this run
    for (const AppContent* app : content.Apps()) {
        AppPublish p;
        p.name = app->name;
        p.version = app->version;
        // The folder follows from the version, as in "android/production/12", so apps with the
        // same version number share one folder and with it one release.
        p.folder = content.platform + "/" + content.channel + "/" + std::to_string(app->version);
        p.versionFile = out / p.folder / (app->name + ".txt");
        p.versionText = VersionFileText(*app);
        p.files = app->Files().size();
        for (const auto& file : app->Files()) {
            p.bytes += fs::file_size(file.source);
            // Holds full paths below out, because the same relative path in another version's
            // folder is a different file.
            written.insert(p.versionFile.parent_path() / file.path);
        }
        p.packs = app->packs.size();
        // Without a published file, state keeps its initial value. Orphans begin as everything the
        // old version file listed; files still in use are taken out below.
        if (const auto published = engine::ReadFile(p.versionFile)) {
            p.state = *published == p.versionText ? VersionState::Unchanged : VersionState::Changed;
            if (p.state == VersionState::Changed)
                p.orphans = Listed(*published);
        }
        plan.push_back(std::move(p));
    }
    // The check is made against all apps, not just the one that dropped the file. If "bytes/a.bin"
    // moves from one app to another in the same folder, the first no longer lists it but the
    // second has just written it, so it must not be deleted.
    for (auto& p : plan)
        std::erase_if(p.orphans,
                      [&](const std::string& path) { return written.count(p.versionFile.parent_path() / path) != 0; });
    // A folder whose every app is unchanged keeps its release; any change, or no release yet, makes the next.
    for (auto& p : plan) {
        // Every app of a folder comes to the same number. With last at 4, one new or changed app
        // moves them all to 5; with none they stay at 4. A folder without a release yet starts at
        // 1.
        const std::uint32_t last = LastRelease(out, p.folder);
        const bool changed = last == 0 || std::any_of(plan.begin(), plan.end(), [&](const AppPublish& other) {
                                 return other.folder == p.folder && other.state != VersionState::Unchanged;
                             });
        p.release = changed ? last + 1 : last;
    }
    return plan;
}

// Lists what devices in the field would refuse after this publish; it only reports and stops
// nothing. It reads the files now in the tree, so it has to be called before Publish replaces
// them.
std::vector<std::string> PublishHazards(const Content& content, const fs::path& out,
                                        const std::vector<AppPublish>& plan,
                                        const std::optional<engine::PublicKey>& contentKey) {
    std::vector<std::string> hazards;
    for (const auto& p : plan) {
        fs::path sigFile = p.versionFile;
        sigFile += std::string(resident::kContentSignatureExtension);
        const auto signature = engine::ReadFileBytes(sigFile);
        const auto published = engine::ReadFileBytes(p.versionFile);
        // Only a version file that was already published with a signature can cause this hazard.
        if (p.state == VersionState::New || !signature || !published)
            continue;
        if (!contentKey)
            hazards.push_back(p.versionFile.string() +
                              " is signed: devices with the content key would refuse it unsigned (sign with --key)");
        else if (!resident::VerifyContentSignature(*contentKey, p.versionFile.lexically_relative(out).generic_string(),
                                                   *published, *signature, nullptr))
            hazards.push_back(p.versionFile.string() +
                              " is signed with another key: devices with the old one would refuse every update");
    }
    // The module's signature: the last of the code files.
    const std::string moduleSignature = resident::CodeFilePaths().back();
    const auto apps = content.Apps();
    // Apps and plan entries are matched by index, and the double bound keeps the loop inside the
    // shorter list.
    for (std::size_t i = 0; i < apps.size() && i < plan.size(); ++i)
        for (const auto& file : apps[i]->Files()) {
            if (file.path != moduleSignature)
                continue;
            const fs::path publishedFile = plan[i].versionFile.parent_path() / file.path;
            const auto before = engine::ReadFileBytes(publishedFile);
            const auto after = engine::ReadFileBytes(file.source);
            const auto was = before ? engine::ReadCodeRelease(*before) : std::nullopt;
            const auto now = after ? engine::ReadCodeRelease(*after) : std::nullopt;
            // Both releases must be readable to be compared. With release 7 published, 6 is
            // reported, while 7 and 8 are not.
            if (was && now && now->number < was->number)
                hazards.push_back(publishedFile.string() + ": the module's release " + std::to_string(now->number) +
                                  " is older than the published release " + std::to_string(was->number) +
                                  ", which devices that loaded it refuse (sign the code under a higher release)");
        }
    return hazards;
}

// Plans and publishes in one go, for callers that do not need to look at the plan first.
PublishResult Publish(const Content& content, const fs::path& out, const Progress& progress,
                      const std::optional<engine::PrivateKey>& contentKey) {
    return Publish(content, out, PlanPublish(content, out), progress, contentKey);
}

// plan must come from PlanPublish for this same content and folder, because apps and entries are
// paired by index and the planned texts and releases are used as they stand. It is taken by value,
// gains the pack sizes during the run and is handed back in result.apps, also after a failure.
PublishResult Publish(const Content& content, const fs::path& out, std::vector<AppPublish> plan,
                      const Progress& progress, const std::optional<engine::PrivateKey>& contentKey) {
    const auto apps = content.Apps();
    std::size_t total = 0;
    // One step for each file and each pack, and one for the version file: an app with 10 files
    // adds 10 + 3 + 1 = 14.
    for (const AppContent* app : apps)
        total += app->Files().size() + app->packs.size() + 1;
    Steps steps(total, progress);
    auto result = Run(
        [&](Writer& writer) {
            if (plan.size() != apps.size())
                throw PublishError{"the plan is not of this content"};
            // Done for all apps before the first file is written: apps can share a folder, so
            // writing one app may replace a file that another app's old version file lists.
            for (const auto& p : plan)
                if (p.state == VersionState::Changed)
                    StorePublished(out, p);
            // Apps with the same version add to one set, because a release covers a folder and not
            // an app. Once the first app of a folder has had the release written, the comparison
            // with LastRelease keeps the others from writing it again.
            std::map<std::string, std::set<std::string>> objects; // by folder
            for (std::size_t i = 0; i < apps.size(); ++i)
                PublishAppFiles(*apps[i], plan[i], writer, steps, out, objects[plan[i].folder]);
            // Every object of a release is recorded before devices can read a version file that lists it.
            for (const auto& p : plan)
                if (p.release != LastRelease(out, p.folder))
                    WriteRelease(out, p.folder, p.release, objects[p.folder]);
            // The version files come after all the content they list, so a run that fails earlier
            // leaves the old ones in force. Orphans are deleted only after this loop, since until
            // then the published version files may still list them.
            for (auto& p : plan) {
                writer.SignedText(p.versionFile, p.versionText, {p.release, p.name});
                steps.Done(p.name + ".txt");
            }
            // Devices reading the new version files no longer ask for these.
            for (const auto& p : plan)
                for (const auto& orphan : p.orphans)
                    fs::remove(p.versionFile.parent_path() / orphan);
        },
        out, contentKey ? &*contentKey : nullptr);
    // Moved only now, because the run works on plan by reference.
    result.apps = std::move(plan);
    return result;
}

// Builds the content that ships inside an app package. The settings and the list of sub-apps are
// checked first, so a refusal leaves packageDir untouched.
PublishResult Package(const Content& content, const fs::path& packageDir, const Progress& progress) {
    if (!content.package)
        return {false, "the description has no \"package\" settings", {}};
    if (content.subapps.empty())
        return {false, "a package needs at least one sub-app: the launch configuration's version list is read", {}};
    // For iOS the files are laid out one by one; for Android they go into archives. Only the
    // archive form leaves out a sub-app's raw and code files, so the check for listed but missing
    // files applies to it alone.
    const bool unpacked = content.platform == "ios";
    if (const std::string refusal = unpacked ? std::string() : ListedButNotShipped(content); !refusal.empty())
        return {false, refusal, {}};
    // Starts at 1 for config.json. In archive form the main app counts 4, three packs and a
    // version file, and a local sub-app counts 1 for both of its files: with two local sub-apps
    // the total is 1 + 4 + 1 + 1 = 7.
    std::size_t total = 1;
    for (const AppContent* app : content.Apps()) {
        if (app != &content.mainapp && !app->local)
            continue;
        total += unpacked ? app->Files().size() + 1 : (app == &content.mainapp ? 4 : 1);
    }
    Steps steps(total, progress);
    // Neither a root nor a key is passed, so nothing in a package is signed.
    return Run([&](Writer& writer) {
        const fs::path assets = packageDir / "StreamingAssets";
        if (unpacked)
            PackageUnpacked(content, assets, writer, steps);
        else
            PackagePacked(content, assets, writer, steps);
        // The launch configuration is written last, when all the content it describes is in place.
        writer.Text(assets / "config.json", ConfigJson(content));
        steps.Done("config.json");
    });
}

} // namespace packer
