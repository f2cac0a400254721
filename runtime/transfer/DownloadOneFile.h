#pragma once
// The download queue: files fetched and written to their local paths, at most maxLoadingCount at once and at
// most one started per frame. Small bodies stay in memory; one beyond TransferLimits::inMemoryBody streams to
// its asset's partial file, and a transfer cut off part-way resumes from it at the asset's next download. A singleton
// on the scene object
// "[DownloadManager]", kept across scene changes.
//
//   auto asset = std::make_shared<DownloadOneFile::Asset>(url, localPath);
//   DownloadOneFile::Instance()->LoadGroup({asset}, onDone, onFailed, onProgress);
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class TemplateSettings;
}

namespace resident {

class Item;

class DownloadOneFile : public engine::Behaviour {
public:
    // One requested file.
    class Asset {
    public:
        Asset(std::string webUrl, std::string localFile)
            : _webUrl(std::move(webUrl)), _localFile(std::move(localFile)) {}

        std::function<void(Asset&)> onComplete; // after the file has been written
        std::function<void()> onError;
        // Where a body too large for memory is written as it arrives and kept when the transfer breaks, so that
        // the next download of the asset resumes it; LocalFile + ".part" when empty.
        std::string partialFile;
        // What names the bytes expected (their digest, say): a partial file kept for another key is not resumed.
        std::string resumeKey;

        std::string PartialFile() const { return partialFile.empty() ? _localFile + ".part" : partialFile; }
        // The digest of the bytes written, taken from memory as they were written so that no one has to read
        // the file back; empty when a file already there was kept, the body went to the partial file (or the
        // digest library failed).
        std::string digest;

        const std::string& WebUrl() const { return _webUrl; }
        const std::string& LocalFile() const { return _localFile; }

    private:
        std::string _webUrl;
        std::string _localFile;
    };
    using AssetGroup = std::vector<std::shared_ptr<Asset>>;
    using GroupCallback = std::function<void(const AssetGroup&)>;
    using GroupProgress = std::function<void(const AssetGroup&, float)>;

    // The manager; creates it when none is live.
    static DownloadOneFile* Instance();
    // Whether a live manager exists; never creates one.
    static bool IsInited();

    // The most downloads that run at once; clamped to 1..10 when the component wakes.
    int maxLoadingCount = 10;
    // Template settings: "maxLoadingCount".
    void Configure(const engine::TemplateSettings& settings);

    void LoadAsset(std::shared_ptr<Asset> asset);
    // Fetches the assets as one group, replacing their callbacks: onProgress as each completes, onLoadSuccessed
    // when the last one to finish completes, onLoadFailed on the first failure only.
    void LoadGroup(AssetGroup assetGroup, GroupCallback onLoadSuccessed, GroupCallback onLoadFailed,
                   GroupProgress onProgress);
    // Stops the first active download of the asset and drops every waiting entry of it.
    void StopLoadAsset(const std::shared_ptr<Asset>& asset);
    // Drops the waiting queue and destroys every item (at the end of the frame, stopping their transfers).
    void DisposeAll();

protected:
    void Awake() override;
    void Update() override;

private:
    struct Group;

    static engine::Ref<DownloadOneFile> m_instance;
    std::deque<std::shared_ptr<Asset>> _assetList;
    std::vector<engine::Ref<Item>> _itemList;
    // Groups still reporting. Their assets' callbacks hold weak handles, so no group keeps itself alive.
    std::vector<std::shared_ptr<Group>> _groups;
};

} // namespace resident
