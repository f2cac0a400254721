#pragma once
// What the resource manager suites share: an engine with files placed in its roots, and loads run to their
// answer.
#include "engine/core/Engine.h"
#include "engine/media/Texture2D.h"
#include "runtime/assets/ResManager.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"
#include "tests/common/RealTimeWait.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ResourceTest : public EngineTest {
protected:
    using Asset = resident::ResManager::Asset;
    using AssetType = resident::ResManager::AssetType;
    using AssetPath = resident::ResManager::AssetPath;

    std::filesystem::path streaming() const { return packageDir() / "StreamingAssets"; }
    std::filesystem::path resources() const { return packageDir() / "Resources"; }
    std::filesystem::path cache() const { return root_.path() / "cache"; }
    resident::ResManager* res() { return resident::ResManager::Instance(); }

    // A w by h PNG of one colour.
    static std::vector<uint8_t> Png(int w, int h, engine::Color32 colour = {200, 10, 10, 255}) {
        return MakePng(w, h, [colour](int, int) { return colour; });
    }
    static std::vector<uint8_t> Reversed(std::vector<uint8_t> bytes) {
        std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }
    static std::shared_ptr<Asset> Record(const std::string& url, AssetType type,
                                         AssetPath path = AssetPath::StreamingAssets) {
        return std::make_shared<Asset>(url, type, path);
    }

    // The answer of one load: the record handed back, and whether it was a success.
    struct Answer {
        std::shared_ptr<Asset> asset;
        bool loaded = false;
        bool answered = false;
    };
    // Starts a load whose answer lands in *answer.
    void Start(const std::shared_ptr<Asset>& asset, const std::shared_ptr<Answer>& answer) {
        res()->LoadAsset(
            asset,
            [answer](const std::shared_ptr<Asset>& a) {
                *answer = {a, true, true};
            },
            [answer](const std::shared_ptr<Asset>& a) {
                *answer = {a, false, true};
            });
    }
    // Loads and runs frames until answered (reads through the URL reader run on the engine's workers).
    Answer Load(const std::shared_ptr<Asset>& asset) {
        auto answer = std::make_shared<Answer>();
        Start(asset, answer);
        EXPECT_TRUE(RunUntilReal(eng(), [&] { return answer->answered; })) << asset->url;
        return *answer;
    }
    int LoadStarts() const {
        int n = 0;
        for (auto& line : log_.Messages(engine::LogType::Log))
            n += line.starts_with("ResManager>>>>> Load Start :");
        return n;
    }
};

} // namespace testing_support
