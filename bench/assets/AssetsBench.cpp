// What the managers add to the work they wrap, on files in a warm page cache:
//
//   BM_BundlesThroughManager   200 bundles (a base bundle, a middle one needing it, and 198 needing the middle
//                              one: three levels) loaded through AssetBundleManager, then released
//   BM_BundlesReadDirectly     the same 200 files read and parsed with AssetBundle::LoadFromMemory in a loop
//   BM_SpritesThroughResManager  500 PNG sprites (64 x 64) loaded from persistent data through ResManager as
//                              one group, then released
//   BM_SpritesDecodedDirectly  the same 500 files read and decoded with stbi_load_from_memory in a loop
//
// Run: build/ci/bench/assets_bench    (compare the real times of each pair; the files are made once per run
// in a temporary folder and removed after it)
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "runtime/assets/AssetBundleManager.h"
#include "runtime/assets/ResManager.h"
#include "tools/packer/BundleBuilder.h"

#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kTopBundles = 198;
constexpr int kSprites = 500;
constexpr int kSpriteSize = 64;
constexpr std::size_t kBundlePayload = 16 << 10;

// Both sides read files the same way, so that the figures compare what happens around the reads.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    return engine::ReadFileBytes(path.string()).value_or(std::vector<uint8_t>{});
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The benchmark's files: persistent data holds mainapp/ (the bundles and their manifest bundle) and
// sprites/ (the PNG files).
struct Files {
    fs::path root = fs::temp_directory_path() / ("resident-assets-bench-" + std::to_string(::getpid()));
    fs::path data = root / "data";
    std::vector<std::string> topBundles; // relative paths, each loading the two below it
    std::vector<fs::path> bundleFiles;   // all 200
    std::vector<fs::path> spriteFiles;

    Files() {
        std::mt19937 random(7);
        packer::FolderPlan plan{"mainapp", {}};
        auto addBundle = [&](const std::string& name, std::vector<std::string> dependencies) {
            std::vector<uint8_t> payload(kBundlePayload);
            for (auto& b : payload)
                b = static_cast<uint8_t>(random());
            const fs::path source = root / "sources" / (name + ".bytes");
            WriteAll(source, payload);
            plan.bundles.push_back({name, {{source, engine::EntryType::Bytes, "payload"}}, std::move(dependencies)});
            bundleFiles.push_back(data / "mainapp" / name);
        };
        addBundle("base.bndl", {});
        addBundle("mid.bndl", {"base.bndl"});
        for (int i = 0; i < kTopBundles; ++i) {
            addBundle("top" + std::to_string(i) + ".bndl", {"mid.bndl"});
            topBundles.push_back("mainapp/top" + std::to_string(i) + ".bndl");
        }
        if (!packer::BuildBundles(plan, data / "mainapp").ok)
            throw std::runtime_error("the benchmark bundles could not be built");

        std::vector<uint8_t> rgba(static_cast<std::size_t>(kSpriteSize) * kSpriteSize * 4);
        for (int i = 0; i < kSprites; ++i) {
            // A gradient with some noise, about as compressible as drawn art.
            for (std::size_t p = 0; p < rgba.size(); p += 4) {
                const auto x = static_cast<int>((p / 4) % kSpriteSize), y = static_cast<int>((p / 4) / kSpriteSize);
                rgba[p] = static_cast<uint8_t>(x * 4 + i);
                rgba[p + 1] = static_cast<uint8_t>(y * 4);
                rgba[p + 2] = static_cast<uint8_t>(random() % 16);
                rgba[p + 3] = 255;
            }
            std::vector<uint8_t> png;
            stbi_write_png_to_func(
                [](void* context, void* chunk, int size) {
                    auto* out = static_cast<std::vector<uint8_t>*>(context);
                    out->insert(out->end(), static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + size);
                },
                &png, kSpriteSize, kSpriteSize, 4, rgba.data(), kSpriteSize * 4);
            spriteFiles.push_back(data / "sprites" / (std::to_string(i) + ".png"));
            WriteAll(spriteFiles.back(), png);
        }
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

engine::EngineSettings Settings(const Files& files) {
    engine::Log::SetEcho(false);
    engine::EngineSettings settings;
    settings.virtualTime = true;
    settings.workerThreads = 2;
    settings.app.packagePath = files.root / "package";
    settings.app.persistentDataPath = files.data;
    settings.app.temporaryCachePath = files.root / "cache";
    return settings;
}

void BM_BundlesThroughManager(benchmark::State& state) {
    const Files& files = TheFiles();
    engine::Engine e(Settings(files));
    auto* manager = resident::AssetBundleManager::Instance();
    manager->debug = false;
    for (auto _ : state) {
        int loaded = 0;
        for (const auto& path : files.topBundles)
            manager->LoadAsset(path, [&](const auto&) { ++loaded; });
        e.RunUntil([&] { return loaded == kTopBundles; });
        if (loaded != kTopBundles)
            state.SkipWithError("bundles failed to load");
        manager->DisposeAll();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.bundleFiles.size()));
}
BENCHMARK(BM_BundlesThroughManager)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BundlesReadDirectly(benchmark::State& state) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        std::vector<std::shared_ptr<engine::AssetBundle>> bundles;
        for (const auto& file : files.bundleFiles)
            bundles.push_back(engine::AssetBundle::LoadFromMemory(ReadAll(file)));
        if (!bundles.back())
            state.SkipWithError("no bundle");
        benchmark::DoNotOptimize(bundles.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.bundleFiles.size()));
}
BENCHMARK(BM_BundlesReadDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpritesThroughResManager(benchmark::State& state) {
    const Files& files = TheFiles();
    engine::Engine e(Settings(files));
    auto* manager = resident::ResManager::Instance();
    manager->debug = false;
    using Asset = resident::ResManager::Asset;
    for (auto _ : state) {
        resident::ResManager::AssetGroup group;
        for (int i = 0; i < kSprites; ++i)
            group.push_back(std::make_shared<Asset>("sprites/" + std::to_string(i) + ".png",
                                                    resident::ResManager::AssetType::Sprite,
                                                    resident::ResManager::AssetPath::PersistentData));
        bool done = false;
        manager->LoadGroup(group, [&](const resident::ResManager::AssetGroup&) { done = true; });
        e.RunUntil([&] { return done; });
        if (!group.back()->sprite())
            state.SkipWithError("sprites failed to load");
        manager->DisposeAll(true);
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpritesThroughResManager)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpritesDecodedDirectly(benchmark::State& state) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        for (const auto& file : files.spriteFiles) {
            const auto bytes = ReadAll(file);
            int w = 0, h = 0, channels = 0;
            stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
            if (!pixels)
                state.SkipWithError("not a PNG");
            benchmark::DoNotOptimize(pixels);
            stbi_image_free(pixels);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpritesDecodedDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
