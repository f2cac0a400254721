#pragma once
// The application instance of the analytics, crash-report and remote-configuration package: one per
// engine, named DefaultName and carrying the app's bundle identifier. Any thread.
//
//   const auto& app = engine::ClientApp::DefaultInstance();
#include <string>
#include <string_view>

namespace engine {

class Engine;

class ClientApp {
public:
    static constexpr std::string_view DefaultName = "default";

    explicit ClientApp(Engine& engine);
    static const ClientApp& DefaultInstance();

    const std::string& name() const { return name_; }
    const std::string& appId() const { return appId_; }

private:
    std::string name_;
    std::string appId_;
};

} // namespace engine
