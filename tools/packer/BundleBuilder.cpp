#include "tools/packer/BundleBuilder.h"

#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/EntryDecoder.h"
#include "engine/bundle/SpriteSheet.h"
#include "engine/core/JsonFields.h"
#include "engine/io/Files.h"
#include "engine/media/Texture2D.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace packer {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Bundle and folder names become file names in the output directory.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string DefaultEntryName(const fs::path& path) {
    std::string file = path.filename().string();
    return file.substr(0, file.find('.'));
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // Through a temporary name, so that a failed write leaves no half bundle under the real one.
    fs::path temp = path;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec)
        fs::remove(temp, ec);
    return !ec;
}

std::string FolderOf(const FolderPlan& plan, const fs::path& outDir) {
    if (!plan.folder.empty())
        return plan.folder;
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
    std::vector<std::pair<const FilePlan*, std::shared_ptr<engine::SpriteSheet>>> sheets;
    for (auto& file : bundle.files) {
        const std::string where = "bundle " + bundle.name + ", " + file.path.generic_string();
        auto bytes = engine::ReadFileBytes(file.path);
        if (!bytes)
            return error = where + ": cannot be read", std::nullopt;
        std::string why;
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
    auto fail = [error](std::string why) -> std::optional<FolderPlan> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    json doc;
    try {
        doc = engine::JsonFields::Parse(text, "");
    } catch (const engine::FieldError& e) {
        return fail(e.what());
    }
    if (!doc.is_object())
        return fail("the description is not a JSON object");
    FolderPlan plan;
    if (auto f = doc.find("folder"); f != doc.end()) {
        if (!f->is_string())
            return fail("\"folder\" must be a string");
        plan.folder = f->get<std::string>();
    }
    auto bundles = doc.find("bundles");
    if (bundles == doc.end() || !bundles->is_array())
        return fail("the description needs a \"bundles\" array");
    for (auto& b : *bundles) {
        BundlePlan bundle;
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            return fail("every bundle needs a string \"name\"");
        bundle.name = b["name"].get<std::string>();
        if (auto d = b.find("dependencies"); d != b.end()) {
            if (!d->is_array())
                return fail("bundle " + bundle.name + ": \"dependencies\" must be an array");
            for (auto& name : *d) {
                if (!name.is_string())
                    return fail("bundle " + bundle.name + ": dependencies are bundle names");
                bundle.dependencies.push_back(name.get<std::string>());
            }
        }
        auto files = b.find("files");
        if (files == b.end() || !files->is_array())
            return fail("bundle " + bundle.name + " needs a \"files\" array");
        for (auto& f : *files) {
            if (!f.is_object() || !f.contains("path") || !f["path"].is_string() || !f.contains("type") ||
                !f["type"].is_string())
                return fail("bundle " + bundle.name + ": every file needs a string \"path\" and \"type\"");
            auto type = engine::ParseEntryType(f["type"].get<std::string>());
            if (!type || *type == engine::EntryType::Manifest)
                return fail("bundle " + bundle.name + ": unknown file type " + f["type"].get<std::string>() +
                            " (texture, spritesheet, audio, text, bytes, template, font)");
            fs::path path = f["path"].get<std::string>();
            FilePlan file{path.is_absolute() ? path : sourceDir / path, *type, DefaultEntryName(path)};
            if (auto n = f.find("name"); n != f.end()) {
                if (!n->is_string())
                    return fail("bundle " + bundle.name + ": a file's \"name\" must be a string");
                file.name = n->get<std::string>();
            }
            bundle.files.push_back(std::move(file));
        }
        plan.bundles.push_back(std::move(bundle));
    }
    return plan;
}

BuildResult BuildBundles(const FolderPlan& plan, const fs::path& outDir, const Progress& progress) {
    BuildResult result;
    auto fail = [&](std::string why) {
        result.error = std::move(why);
        return result;
    };
    const std::string folder = FolderOf(plan, outDir);
    if (!PlainName(folder))
        return fail("the folder name \"" + folder + "\" cannot be a file name");
    std::set<std::string> names;
    engine::AssetBundleManifest::DirectDependencies direct;
    std::size_t total = plan.bundles.size() + 1, done = 0;
    for (auto& b : plan.bundles) {
        if (!PlainName(b.name))
            return fail("the bundle name \"" + b.name + "\" cannot be a file name");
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
    fs::create_directories(outDir, ec);
    if (ec)
        return fail("cannot create " + outDir.string() + ": " + ec.message());
    for (auto& b : built) {
        fs::path path = outDir / b.name;
        if (!WriteFile(path, b.bytes))
            return fail("cannot write " + path.string());
        result.written.push_back(path);
        report(b.name);
    }
    result.ok = true;
    return result;
}

} // namespace packer
