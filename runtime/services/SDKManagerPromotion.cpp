// The promotion files the configuration names: icons of the more-games entries, images and videos of the
// house ads. They are queued once per applied configuration and downloaded one at a time.
#include "runtime/services/SDKManager.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"
#include "runtime/platform/InterfaceManager.h"

#include <algorithm>
#include <filesystem>

namespace resident {
namespace {

namespace fs = std::filesystem;

// "a/b/pic.png" gives "pic.png". Without a slash, npos + 1 wraps to 0 and the whole text is
// returned; a trailing slash gives an empty name, which PlainFileName refuses.
std::string LastSegment(const std::string& url) {
    return url.substr(url.find_last_of('/') + 1);
}

// Names come from the configuration: only a plain file name may become part of a local path.
bool PlainFileName(const std::string& name) {
    // A name such as ".." or one holding a separator would lead out of the download folder.
    // LastSegment cuts only at '/', so a backslash can still arrive here.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

bool OnIOS() {
    return engine::Application::Current().platform() == engine::Platform::IOS;
}

} // namespace

// Answers null both for a missing file and for one that does not decode, so callers can store the
// result as it is.
std::shared_ptr<engine::Sprite> SDKManager::LoadSprite(const std::string& path, bool readOnly) {
    if (!fs::exists(path))
        return nullptr;
    auto bytes = engine::ReadFileBytes(path);
    auto texture = std::make_shared<engine::Texture2D>(2, 2);
    if (!bytes || !texture->LoadImage(*bytes, readOnly)) {
        engine::Log::Warning("SDKManage not an image: " + path);
        return nullptr;
    }
    // The size is read after LoadImage, because the texture was created as 2 by 2.
    return engine::Sprite::Create(
        texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())}, {0.5f, 0.5f});
}

// Marks installed apps, loads the icons already on disk and queues the files still needed. Both
// lists must be set before the call, as they are dereferenced without a check.
void SDKManager::AddMoregameIconAndVitial() {
    std::vector<DownloadStruct> pendingIcons;
    for (auto& game : *moregameList) {
        // Installed apps are looked up by deeplink on iOS and by store id elsewhere.
        if (IsAppInstall(OnIOS() ? game.deeplink : game.store_id)) {
            game.isInstall = true;
            engine::Log::Info("IsAppInstall " + game.store_id);
            continue;
        }
        if (!PlainFileName(game.icon_name)) {
            engine::Log::Warning("SDKManage icon name refused: \"" + game.icon_name + "\"");
            continue;
        }
        const std::string path = fileDir + MoregameFolder + game.icon_name;
        if (fs::exists(path))
            game.sprite = LoadSprite(path, true);
        else
            pendingIcons.emplace_back(path, game.icon, DownloadType::Moregame);
    }

    // Entries may share a file; comparing addresses keeps it from being queued twice.
    auto queued = [this](const std::string& url) {
        return std::any_of(DownloadList.begin(), DownloadList.end(), [&](auto& d) { return d.url == url; });
    };
    // Queues the file unless it is on disk or already queued; answers whether this call queued it.
    auto want = [&](const std::string& url, std::string& name, bool& exists) {
        // The name is stored in the entry in every case, since the event ids are built from it
        // later.
        name = LastSegment(url);
        if (!PlainFileName(name)) {
            engine::Log::Warning("SDKManage file name refused: \"" + url + "\"");
            return false;
        }
        const std::string path = fileDir + VitialFolder + name;
        if (fs::exists(path)) {
            exists = true;
            return false;
        }
        // False here also keeps an entry whose files are all queued by others from counting as one
        // that needed downloads.
        if (queued(url))
            return false;
        DownloadList.emplace_back(path, url, DownloadType::Ads);
        return true;
    };
    int c = 0;
    for (auto& ad : *vitialList) {
        if (IsAppInstall(OnIOS() ? ad.deeplink : ad.store_id)) {
            ad.isInstall = true;
            engine::Log::Info("IsAppInstall " + ad.store_id);
            continue;
        }
        // Two separate calls, because joining them with || would skip the image whenever the video
        // was queued.
        const bool video = want(ad.video_download_url, ad.video_name, ad.video_exist);
        const bool image = want(ad.image_download_url, ad.image_name, ad.image_exist);
        if (video || image)
            ++c;
        // The icons go in behind the first and the second house-ad entries that needed downloads.
        if (c == 2) {
            // With icons A, B and C and two entries that each need both files, the queue becomes
            // video, image, A, video, image, B, C.
            DownloadList.insert(DownloadList.end(), pendingIcons.begin(), pendingIcons.end());
            pendingIcons.clear();
        } else if (c == 1 && !pendingIcons.empty()) {
            DownloadList.push_back(pendingIcons.front());
            pendingIcons.erase(pendingIcons.begin());
        }
    }
}

// Works on the head of the queue until the queue is empty or disk space runs low. A file that
// fails all its tries goes to the back, so the others get their turn first.
engine::Routine SDKManager::DownloadPromotions(int tries) {
    for (;;) {
        if (DownloadList.empty()) {
            co_await engine::EndOfFrame{};
            engine::Log::Info("SDKManage Download finish");
            co_return;
        }
        // A flagged head has come round again after failing. The routine pauses, clears all flags
        // and goes on with a single try per file; later pauses last 60 seconds.
        if (DownloadList.front().failFlag) {
            co_await engine::WaitForSeconds{failDelay};
            for (auto& item : DownloadList)
                item.failFlag = false;
            failDelay = 60;
            tries = 1;
            continue;
        }
        // A copy, since the queue may change during the waits below.
        const DownloadStruct head = DownloadList.front();
        // The first house-ad entry naming this file (its image first) names the events. Nothing of the lists
        // is held across a wait: a new configuration may replace them meanwhile.
        bool forAd = false, isImage = false;
        std::string eventId;
        if (head.type == DownloadType::Ads)
            for (auto& ad : *vitialList)
                if (ad.image_download_url == head.url || ad.video_download_url == head.url) {
                    forAd = true;
                    // If an entry uses one address for both files, it is reported as the image.
                    isImage = ad.image_download_url == head.url;
                    eventId = VitialEventId(isImage ? ad.image_name : ad.video_name, ad.rank);
                    break;
                }
        if (forAd)
            SendEvent(isImage ? "zeph_vitial_image_download_start" : "zeph_vitial_video_download_start", eventId, "");

        // Once three house-ad images have been downloaded, further files wait until
        // canDownloadZeph is set, checked every second.
        while (!canDownloadZeph && downloadNum >= 3)
            co_await engine::WaitForSeconds{1};

        bool done = false;
        for (int t = 0; t < tries && !done; ++t) {
            engine::WebRequest request(head.url);
            auto body = std::make_shared<engine::DownloadHandlerBuffer>();
            request.SetDownloadHandler(body);
            request.Send();
            co_await engine::WaitUntil{[&request] { return request.isDone(); }};
            std::string error;
            // A file counts as done only when it is also written to disk; a failed write uses up a
            // try like a failed request.
            done = request.result() == engine::WebRequestResult::Success &&
                   engine::WriteFileAtomic(head.path, body->text(), &error);
            if (done)
                engine::Log::Info("SDKManage Download success:" + head.path);
            else
                engine::Log::Info("SDKManage Download fail:" + head.url + (error.empty() ? "" : " " + error));
        }

        // Searched anew by address and path, as positions may have shifted during the waits. If
        // the item is gone, there is nothing to remove or requeue.
        auto at = std::find_if(DownloadList.begin(), DownloadList.end(),
                               [&](auto& d) { return d.url == head.url && d.path == head.path; });
        if (!done) {
            if (at != DownloadList.end()) {
                DownloadStruct failed = *at;
                failed.failFlag = true;
                DownloadList.erase(at);
                DownloadList.push_back(std::move(failed));
            }
        } else {
            if (at != DownloadList.end())
                DownloadList.erase(at);
            if (head.type == DownloadType::Moregame) {
                for (auto& game : *moregameList)
                    if (game.icon == head.url) {
                        // Loaded from the file just written, so the icon can be used without
                        // another pass over the list.
                        game.sprite = LoadSprite(fileDir + MoregameFolder + game.icon_name, true);
                        break;
                    }
            } else if (forAd) {
                // Every entry naming this file has it now, not only the first (installed apps take no part).
                for (auto& ad : *vitialList) {
                    if (ad.isInstall)
                        continue;
                    if (ad.image_download_url == head.url)
                        ad.image_exist = true;
                    if (ad.video_download_url == head.url)
                        ad.video_exist = true;
                }
                if (isImage) {
                    SendEvent("zeph_vitial_image_download_success", eventId, "");
                    // Only images raise this count, which the wait before the download checks;
                    // videos leave it alone.
                    ++downloadNum;
                    co_await engine::WaitForSeconds{1};
                } else {
                    SendEvent("zeph_vitial_video_download_success", eventId, "");
                }
            }
        }
        // Checked after each file, whether it succeeded or failed. At 50 or less the routine ends
        // and leaves the rest queued.
        if (InterfaceManager::GetFreeDiskSpace() <= 50)
            co_return;
    }
}

} // namespace resident
