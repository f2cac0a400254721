#pragma once
// Inside engine/net: the engine's network driver. One libcurl multi handle per engine, run by a thread of
// its own; what it receives is handed to the requests on the main thread at the start of every frame (an
// Input system), so network throughput does not depend on the frame rate beyond one hand-over per frame.
#include <memory>
#include <vector>

#include "engine/core/Event.h"
#include "engine/net/WebRequest.h"

namespace engine {
class Engine;
}

namespace engine::net {

struct Transfer;

class NetworkDriver : public std::enable_shared_from_this<NetworkDriver> {
public:
    explicit NetworkDriver(Engine& engine);
    ~NetworkDriver();
    NetworkDriver(const NetworkDriver&) = delete;
    NetworkDriver& operator=(const NetworkDriver&) = delete;

    // Main thread. Starts the transfer and hands it its data from the next frame on.
    void Start(std::shared_ptr<Transfer> transfer);
    // Main thread. Stops handing over and stops the transfer if it still runs.
    void Forget(Transfer& transfer);
    // Main thread. The main thread has taken the body backlog; the transfer may go on.
    void Resume(Transfer& transfer);

    WebRequestLimits limits; // for transfers started from now on

private:
    struct Thread;
    void Pump();

    std::unique_ptr<Thread> thread_;
    std::vector<std::shared_ptr<Transfer>> active_; // main thread
    Subscription pump_;
};

} // namespace engine::net
