/*
 * Answers the game's calls to the Android activity on the desktop. The constructor registers a
 * body for each plug-in method, and Define wraps it so that a call is appended to calls_ and
 * logged before the body runs. Bodies read settings_ at call time, so a change made through
 * settings() shows in the next answer. Install hands the host to the bridge, where Current finds
 * it again; checkUpdate alone replies later, through work posted to the engine.
 */
#include "engine/host/DesktopHost.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/host/HostClass.h"
#include "engine/host/HostInterface.h"
#include "engine/io/DiskSpace.h"

#include <algorithm>

namespace engine {
namespace {

using T = HostType;

// An element of the installed-app list: the platform's installed-package record.
class InstalledPackage : public HostInstance {
public:
    explicit InstalledPackage(std::string name) : HostInstance("android.content.pm.PackageInfo") {
        DefineField(std::string(host_api::packageNameField), std::move(name));
    }
};

// A snapshot of the installed packages, used through size() and get(int).
class PackageList : public HostInstance {
public:
    // The names are copied, so later changes to the settings leave a list already handed out as it
    // was.
    explicit PackageList(const std::vector<std::string>& names) : HostInstance("java.util.ArrayList") {
        for (auto& n : names)
            items_.emplace_back(std::make_shared<InstalledPackage>(n));
        DefineMethod(std::string(host_api::listSize), {}, T::Int,
                     [this](const HostArgs&) { return HostValue(static_cast<int>(items_.size())); });
        DefineMethod(std::string(host_api::listGet), {T::Int}, T::Object, [this](const HostArgs& a) {
            int index = std::get<int>(a[0]);
            // With two packages, get(1) returns the second and get(2) throws "Index 2 out of
            // bounds for length 2"; an empty list refuses every index.
            if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
                throw HostError("java.lang.IndexOutOfBoundsException: Index " + std::to_string(index) +
                                " out of bounds for length " + std::to_string(items_.size()));
            return HostValue(items_[static_cast<std::size_t>(index)]);
        });
    }

private:
    std::vector<HostObject> items_;
};

// The empty value holds std::monostate, which TypeOf maps to Void, the result these methods
// declare.
HostValue None(const HostArgs&) {
    return {};
}

} // namespace

DesktopHost::DesktopHost(DesktopHostSettings settings)
    : HostInstance(std::string(kPlayerActivityClass)), settings_(std::move(settings)) {
    // The desktop has no store, browser, dialogs or system settings: those calls are only recorded.
    Define(host_api::openApplicationMarket, {T::String, T::String}, T::Void, None);
    Define(host_api::goNetworkSetting, {}, T::Void, None);
    Define(host_api::jumpToNoti, {}, T::Void, None);
    Define(host_api::popAlertDialog, {T::String}, T::Void, None);
    Define(host_api::goToAppStore, {T::String}, T::Void, None);
    Define(host_api::openUrlInAPP, {T::String}, T::Void, None);

    Define(host_api::getAllApp, {}, T::Object, [this](const HostArgs&) {
        return HostValue(HostObject(std::make_shared<PackageList>(settings_.installedPackages)));
    });
    Define(host_api::getNoti, {}, T::Boolean, [this](const HostArgs&) { return settings_.notificationsEnabled; });
    Define(host_api::isTablet, {}, T::Boolean, [this](const HostArgs&) { return settings_.tablet; });
    Define(host_api::getUpdateStatus, {}, T::Boolean, [this](const HostArgs&) { return settings_.updateStatus; });
    // Any value set replaces the measurement, 0 included, because the optional is tested and not
    // the number. The measurement can throw HostError.
    Define(host_api::GetFreeDiskSpace, {}, T::Long, [this](const HostArgs&) {
        return settings_.freeDiskSpace ? *settings_.freeDiskSpace
                                       : FreeMegabytes(Application::Current().persistentDataPath());
    });
    Define(host_api::checkUpdate, {}, T::Void, [this](const HostArgs&) {
        // The store answers later, on the main thread, as a message to the services object.
        std::string answer = settings_.updateAvailable ? "true" : "false";
        // The answer is fixed now and captured by value, so the posted work needs nothing from
        // this host. The receiver is looked up on delivery; when there is none, the answer is
        // dropped.
        Engine::Current().Post([answer] {
            if (auto* receiver = SceneObject::Find(host_api::updateReplyObject))
                receiver->SendMessage(std::string(host_api::updateReplyMessage), answer);
        });
        return HostValue();
    });
    // Only raises a flag: the owner has to poll quitRequested() and stop by itself.
    Define(host_api::quitGame, {}, T::Void, [this](const HostArgs&) {
        quitRequested_ = true;
        return HostValue();
    });
}

void DesktopHost::Define(std::string_view name, std::vector<HostType> parameters, HostType result, Body body) {
    DefineMethod(std::string(name), std::move(parameters), result,
                 [this, method = std::string(name), body = std::move(body)](const HostArgs& args) {
                     // Recorded before the body runs, so a call that throws, such as a failed disk
                     // measurement, still counts.
                     calls_.push_back({method, args});
                     // Arguments stay out of the log: they may carry addresses with tokens.
                     Log::Info("DesktopHost>>> " + method);
                     return body(args);
                 });
}

std::shared_ptr<DesktopHost> DesktopHost::Install(DesktopHostSettings settings) {
    auto host = std::make_shared<DesktopHost>(std::move(settings));
    HostBridge::Current().SetCurrentActivity(HostObject(host));
    return host;
}

std::shared_ptr<DesktopHost> DesktopHost::Current() {
    // Null both for an empty activity and for one of another class.
    return std::dynamic_pointer_cast<DesktopHost>(HostBridge::Current().CurrentActivity().instance());
}

std::size_t DesktopHost::CallCount(std::string_view method) const {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const HostCall& c) { return c.method == method; }));
}

std::int64_t DesktopHost::FreeMegabytes(const std::string& directory) {
    std::string error;
    const auto space = QueryDiskSpace(directory, &error);
    if (!space)
        throw HostError("java.lang.IllegalArgumentException: Invalid path: " + directory + " (" + error + ")");
    constexpr std::uint64_t megabyte = 1024 * 1024;
    // Rounds down: 1,572,864 bytes (1.5 megabytes) give 1, and anything under one megabyte gives
    // 0.
    return static_cast<std::int64_t>(space->available / megabyte);
}

} // namespace engine
