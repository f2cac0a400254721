#pragma once
// The activity object on this machine: answers every method of the host plug-in from its settings (free disk
// space is measured), and records each call so tests and the player can see what the game asked of the host.
//
//   auto host = engine::DesktopHost::Install({.tablet = true});   // now the player activity's currentActivity
//   ... game code calls the host ...
//   if (host->quitRequested()) stop();
#include "engine/host/HostObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct DesktopHostSettings {
    bool tablet = false;                        // isTablet
    std::vector<std::string> installedPackages; // getAllApp, in this order
    bool notificationsEnabled = true;           // getNoti
    bool updateAvailable = false;               // what checkUpdate answers later
    bool updateStatus = false;                  // getUpdateStatus
    std::optional<std::int64_t> freeDiskSpace;  // megabytes; replaces the measurement
    std::string region;                         // the device's region code ("CN" asks for privacy consent)
};

struct HostCall {
    std::string method;
    HostArgs args;
};

class DesktopHost : public HostInstance {
public:
    explicit DesktopHost(DesktopHostSettings settings = {});

    // Makes a desktop host the current engine's activity, replacing the one before.
    static std::shared_ptr<DesktopHost> Install(DesktopHostSettings settings = {});
    // The current engine's activity when it is a desktop host, else null.
    static std::shared_ptr<DesktopHost> Current();

    DesktopHostSettings& settings() { return settings_; }
    // Every call that reached a method, in order.
    const std::vector<HostCall>& calls() const { return calls_; }
    std::size_t CallCount(std::string_view method) const;
    bool quitRequested() const { return quitRequested_; }

    // Megabytes available to the app on the file system holding the directory; HostError when it cannot be
    // measured.
    static std::int64_t FreeMegabytes(const std::string& directory);

private:
    // Defines a recorded method with arguments of the given types.
    void Define(std::string_view name, std::vector<HostType> parameters, HostType result, Body body);

    DesktopHostSettings settings_;
    std::vector<HostCall> calls_;
    bool quitRequested_ = false;
};

} // namespace engine
