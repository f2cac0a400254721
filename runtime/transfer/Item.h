#pragma once
// One running download of the queue, a component on a child object of the queue's manager.
#include "runtime/transfer/DownloadOneFile.h"
#include "runtime/transfer/SimpleDownload.h"

#include <memory>

namespace resident {

class Item : public engine::Behaviour {
public:
    // The running transfer; null when none.
    std::unique_ptr<SimpleDownload> currentDownload;

    void StartDownload(std::shared_ptr<DownloadOneFile::Asset> asset);
    void StopDownload();

    const std::shared_ptr<DownloadOneFile::Asset>& asset() const { return _asset; }
    // The file has been fetched and written.
    bool isComplete() const { return _isComplete; }

protected:
    void OnDestroy() override { StopDownload(); }

private:
    engine::Routine Download();

    struct Store;

    std::shared_ptr<DownloadOneFile::Asset> _asset;
    std::shared_ptr<Store> _store; // the body being written, when it is
    bool _isComplete = false;
};

} // namespace resident
