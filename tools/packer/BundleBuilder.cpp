/*
 * Reads a JSON description into a plan and turns that plan into bundle files plus one manifest
 * bundle. Building runs in stages: names and dependencies are checked, each bundle is assembled in
 * memory with its entries decoded, and after that the output directory is touched. An error in the
 * earlier stages therefore leaves the disk as it was, while a failed write can leave some bundles
 * new and others old. The manifest bundle goes last, so it is not replaced unless the bundles
 * before it were written.
 */
#include "tools/packer/BundleBuilder.h"

#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/EntryDecoder.h"
#include "engine/bundle/SpriteSheet.h"
#include "engine/core/JsonFields.h"
#include "engine/io/Files.h"
#include "engine/media/Texture2D.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <map>
#include <set>

namespace packer {
namespace {

namespace fs = std::filesystem;

// Bundle and folder names become file names in the output directory.
bool PlainName(const std::string& name) {
    // Separators and dot names are refused because the name is appended to the output directory,
    // where "../x" would land outside it; a NUL would cut the name short in system calls.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string DefaultEntryName(const fs::path& path) {
    std::string file = path.filename().string();
    // A name without a dot is kept whole, as npos makes substr take everything; one that starts
    // with a dot, such as ".cfg", gives an empty name.
    return file.substr(0, file.find('.'));
}

std::string FolderOf(const FolderPlan& plan, const fs::path& outDir) {
    if (!plan.folder.empty())
        return plan.folder;
    // Normalizing turns "out/x/.." into "out/", whose parent path then gives "out". An output
    // directory of "." stays ".", which PlainName refuses.
    fs::path normal = outDir.lexically_normal();
    if (normal.filename().empty())
        normal = normal.parent_path(); // "out/mainapp/"
    return normal.filename().string();
}

struct Built {
    std::string name;
    std::vector<uint8_t> bytes;
};

// One bundle's file in memory, every entry decoded once to prove that it loads.
std::optional<Built> BuildOne(const BundlePlan& bundle, std::string& error,
                              const std::function<void(const FilePlan&)>& step) {
    engine::BundleWriter writer;
    std::map<std::string, std::shared_ptr<engine::Texture2D>> textures;
    // Sheets wait here until all files are read, since a sheet may be listed before its texture.
    // The pointers refer into bundle.files, which stays unchanged during the build.
    std::vector<std::pair<const FilePlan*, std::shared_ptr<engine::SpriteSheet>>> sheets;
    for (auto& file : bundle.files) {
        const std::string where = "bundle " + bundle.name + ", " + file.path.generic_string();
        auto bytes = engine::ReadFileBytes(file.path);
        if (!bytes)
            return error = where + ": cannot be read", std::nullopt;
        std::string why;
        // Decoding comes before Add, which is handed the bytes as an rvalue and may leave them
        // empty.
        auto decoded = engine::DecodeEntry(file.type, *bytes, file.name, &why);
        if (!decoded)
            return error = where + ": not a valid " + std::string(engine::EntryTypeName(file.type)) + " (" + why + ")",
                   std::nullopt;
        if (file.type == engine::EntryType::Texture)
            textures[file.name] = std::static_pointer_cast<engine::Texture2D>(decoded);
        if (file.type == engine::EntryType::SpriteSheet)
            sheets.emplace_back(&file, std::static_pointer_cast<engine::SpriteSheet>(decoded));
        if (!writer.Add(file.type, file.name, std::move(*bytes), &why))
            return error = where + ": " + why, std::nullopt;
        step(file);
    }
    for (auto& [file, sheet] : sheets) {
        const std::string where = "bundle " + bundle.name + ", " + file->path.generic_string();
        // A sheet and its texture share one entry name within the same bundle; a texture in a
        // dependency is not found here.
        auto texture = textures.find(file->name);
        if (texture == textures.end())
            return error = where + ": the bundle has no texture named " + file->name + " to cut", std::nullopt;
        std::string why;
        if (!sheet->Cut(texture->second, &why))
            return error = where + ": " + why, std::nullopt;
    }
    return Built{bundle.name, writer.Write()};
}

} // namespace

std::optional<FolderPlan> ParseDescription(std::string_view text, const fs::path& sourceDir, std::string* error) {
    FolderPlan plan;
    try {
        const auto doc = engine::JsonFields::Parse(text, "");
        const auto description = engine::JsonFields::Open(doc, "");
        description.Text("folder", plan.folder);
        for (const auto& b : description.Objects("bundles", {}, engine::Required)) {
            // The reference stays valid through this pass because the vector grows again only at
            // the next bundle.
            BundlePlan& bundle = plan.bundles.emplace_back();
            b.Text("name", bundle.name, engine::Required);
            b.Texts("dependencies", bundle.dependencies);
            for (const auto& f : b.Objects("files", {}, engine::Required)) {
                std::string path, type;
                f.Text("path", path, engine::Required);
                f.Text("type", type, engine::Required);
                const auto entryType = engine::ParseEntryType(type);
                // The manifest type is refused because BuildBundles writes that entry itself.
                if (!entryType || *entryType == engine::EntryType::Manifest)
                    f.Fail("type", "is " + type +
                                       ", not a file type (texture, spritesheet, audio, text, bytes, "
                                       "template, font)");
                const fs::path file = path;
                // The default name is set first, and the optional "name" below overwrites it when
                // present.
                FilePlan& planned = bundle.files.emplace_back(
                    FilePlan{file.is_absolute() ? file : sourceDir / file, *entryType, DefaultEntryName(file)});
                f.Text("name", planned.name);
            }
        }
    } catch (const engine::FieldError& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
    return plan;
}

BuildResult BuildBundles(const FolderPlan& plan, const fs::path& outDir, const Progress& progress) {
    BuildResult result;
    // Copies result as it stands, so a failed write still reports in written the bundles already
    // replaced.
    auto fail = [&](std::string why) {
        result.error = std::move(why);
        return result;
    };
    const std::string folder = FolderOf(plan, outDir);
    if (!PlainName(folder))
        return fail("the folder name \"" + folder + "\" cannot be a file name");
    std::set<std::string> names;
    engine::AssetBundleManifest::DirectDependencies direct;
    // One step per file decoded and one per bundle written, plus the manifest bundle: two bundles
    // with three files between them make 2 + 1 + 3 = 6.
    std::size_t total = plan.bundles.size() + 1, done = 0;
    for (auto& b : plan.bundles) {
        if (!PlainName(b.name))
            return fail("the bundle name \"" + b.name + "\" cannot be a file name");
        // Both would go to the same path in outDir, which can hold just one of them.
        if (b.name == folder)
            return fail("bundle " + b.name + " would replace the folder's manifest bundle");
        direct.emplace_back(b.name, b.dependencies);
        total += b.files.size();
    }
    std::string error;
    auto manifest = engine::AssetBundleManifest::Build(direct, &error);
    if (!manifest)
        return fail(error);
    auto report = [&](std::string_view step) {
        ++done;
        if (progress)
            progress(done, total, step);
    };

    std::vector<Built> built;
    for (auto& b : plan.bundles) {
        auto one = BuildOne(b, error, [&](const FilePlan& f) { report(f.path.filename().string()); });
        if (!one)
            return fail(error);
        built.push_back(std::move(*one));
    }
    engine::BundleWriter manifestWriter;
    const std::string record = manifest->ToJson();
    manifestWriter.Add(engine::EntryType::Manifest, std::string(engine::kManifestEntryName),
                       std::vector<uint8_t>(record.begin(), record.end()));
    built.push_back({folder, manifestWriter.Write()});

    std::error_code ec;
    // The error_code overload lets a failure be returned in result instead of thrown; a directory
    // that already exists is no error.
    fs::create_directories(outDir, ec);
    if (ec)
        return fail("cannot create " + outDir.string() + ": " + ec.message());
    for (auto& b : built) {
        const fs::path path = outDir / b.name;
        // A failed write leaves the bundle before it, never half a bundle under the real name.
        const std::string_view bytes(reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size());
        if (!engine::WriteFileAtomic(path, bytes, &error))
            return fail("cannot write " + path.string() + ": " + error);
        result.written.push_back(path);
        report(b.name);
    }
    result.ok = true;
    return result;
}

} // namespace packer
