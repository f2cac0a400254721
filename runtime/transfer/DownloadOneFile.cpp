#include "runtime/transfer/DownloadOneFile.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Weak.h"
#include "runtime/Managers.h"
#include "runtime/transfer/Item.h"

#include <algorithm>

namespace resident {
namespace {

constexpr const char* kObjectName = "[DownloadManager]";
constexpr const char* kItemName = "Item";
constexpr int kMostAtOnce = 10;

} // namespace

engine::Ref<DownloadOneFile> DownloadOneFile::m_instance;

struct DownloadOneFile::Group : std::enable_shared_from_this<Group> {
    AssetGroup assets;
    std::size_t remaining = 0; // the group is dropped when it reaches 0, so it never counts below
    GroupCallback onLoadSuccessed, onLoadFailed;
    GroupProgress onProgress;
    engine::WeakFactory<Group> weak{this};

    void Completed() {
        --remaining;
        // Failed assets count as finished here too. In a group of 4, one failure followed by one
        // completion leaves 2 remaining and reports 1 - 2/4 = 0.5.
        if (onProgress)
            onProgress(assets, 1.0f - static_cast<float>(remaining) / static_cast<float>(assets.size()));
        if (remaining == 0 && onLoadSuccessed)
            onLoadSuccessed(assets);
    }
    void Failed() {
        --remaining;
        if (!onLoadFailed)
            return;
        auto report = std::exchange(onLoadFailed, nullptr); // a group reports one failure
        report(assets);
    }
};

DownloadOneFile* DownloadOneFile::Instance() {
    return SingletonInstance(m_instance, kObjectName);
}

bool DownloadOneFile::IsInited() {
    return IsLive(m_instance.Get());
}

void DownloadOneFile::Configure(const engine::TemplateSettings& settings) {
    maxLoadingCount = static_cast<int>(settings.GetNumber("maxLoadingCount", maxLoadingCount));
}

void DownloadOneFile::Awake() {
    // A configured value of 0 would otherwise keep Update from ever starting a download.
    maxLoadingCount = ClampLoadingCount(maxLoadingCount, kMostAtOnce);
    ClaimSingleton(m_instance, this, kObjectName);
}

void DownloadOneFile::Update() {
    // Runs before the limit is tested, so a slot freed by a completed item can be refilled in the
    // same frame. Empty references belong to items destroyed elsewhere, as by DisposeAll.
    std::erase_if(_itemList, [](const engine::Ref<Item>& item) {
        if (!item)
            return true;
        if (!item->isComplete())
            return false;
        engine::Object::DestroyImmediate(&item->gameObject());
        return true;
    });
    if (static_cast<int>(_itemList.size()) >= maxLoadingCount || _assetList.empty())
        return;
    auto asset = std::move(_assetList.front());
    _assetList.pop_front();
    auto* item = engine::SceneObject::Create(kItemName, &gameObject())->AddComponent<Item>();
    _itemList.emplace_back(item);
    item->StartDownload(std::move(asset));
}

void DownloadOneFile::LoadAsset(std::shared_ptr<Asset> asset) {
    _assetList.push_back(std::move(asset));
}

void DownloadOneFile::LoadGroup(AssetGroup assetGroup, GroupCallback onLoadSuccessed, GroupCallback onLoadFailed,
                                GroupProgress onProgress) {
    // None of the callbacks run for an empty group. This also keeps the progress division in
    // Completed away from a size of 0.
    if (assetGroup.empty())
        return;
    auto group = std::make_shared<Group>();
    group->remaining = assetGroup.size();
    group->assets = std::move(assetGroup);
    group->onLoadSuccessed = std::move(onLoadSuccessed);
    group->onLoadFailed = std::move(onLoadFailed);
    group->onProgress = std::move(onProgress);
    _groups.push_back(group);

    auto report = [weak = group->weak.GetWeak(), self = engine::Ref<DownloadOneFile>(this)](bool failed) {
        Group* live = weak.Get();
        if (!live)
            return; // disposed of, or over
        // Held across the callbacks, which may dispose of every group.
        auto g = live->shared_from_this();
        failed ? g->Failed() : g->Completed();
        // A callback may have destroyed the manager, so its reference is tested before the group
        // list is touched.
        if (g->remaining == 0 && self)
            std::erase(self->_groups, g);
    };
    for (auto& asset : group->assets) {
        // The callbacks are set before the asset is queued, and they replace those the caller had
        // put on it.
        asset->onComplete = [report](Asset&) { report(false); };
        asset->onError = [report] { report(true); };
        LoadAsset(asset);
    }
}

void DownloadOneFile::StopLoadAsset(const std::shared_ptr<Asset>& asset) {
    auto active = std::find_if(_itemList.begin(), _itemList.end(),
                               [&](const engine::Ref<Item>& item) { return item && item->asset() == asset; });
    if (active != _itemList.end()) {
        // The reference is copied first, because erasing the list entry invalidates the iterator.
        engine::Ref<Item> item = *active;
        _itemList.erase(active);
        item->StopDownload();
        engine::Object::DestroyImmediate(&item->gameObject());
    }
    std::erase(_assetList, asset);
}

void DownloadOneFile::DisposeAll() {
    StopAllRoutines();
    _assetList.clear();
    // The assets' callbacks hold weak handles, so releasing the groups turns late reports into
    // no-ops. The item references stay in _itemList until Update finds them empty.
    _groups.clear();
    for (std::size_t i = 0; i < gameObject().childCount(); ++i)
        engine::Object::Destroy(gameObject().GetChild(i));
}

} // namespace resident
