#include "engine/net/NetworkDriver.h"

#include "engine/core/Engine.h"
#include "engine/net/Transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace engine::net {
namespace {

using Steady = std::chrono::steady_clock;

// Body bytes a transfer may hold for the main thread before the driver pauses it; bounds memory while
// allowing this many bytes per transfer and frame.
constexpr std::size_t kBacklogLimit = std::size_t{32} << 20;
constexpr long kReceiveBufferSize = 256 * 1024;
constexpr long kMaxRedirects = 32;

void InitCurlOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// One transfer as the driver thread runs it.
struct Running {
    std::shared_ptr<Transfer> t;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Steady::time_point lastByte = Steady::now();
    bool paused = false;
    char error[CURL_ERROR_SIZE] = {};
    // The response whose headers are arriving (a redirect's, then the final one's).
    long code = 0;
    std::string statusLine;
    std::optional<std::uint64_t> length;
    bool chunked = false;
    bool location = false;

    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    void HeaderLine(std::string_view line) {
        if (line.substr(0, 5) == "HTTP/") {
            auto space = line.find(' ');
            code = 0;
            if (space != std::string_view::npos)
                std::from_chars(line.data() + space + 1, line.data() + line.size(), code);
            statusLine = std::string(line);
            length.reset();
            chunked = location = false;
        } else if (line.empty()) {
            const bool interim = code < 200;
            const bool followed = code >= 300 && code < 400 && location;
            if (interim || followed)
                return;
            std::lock_guard lock(t->mutex);
            t->in.headersComplete = true;
            t->in.responseCode = code;
            t->in.statusLine = statusLine;
            t->in.contentLength = chunked ? std::nullopt : length;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            auto name = Trim(line.substr(0, colon));
            auto value = Trim(line.substr(colon + 1));
            if (EqualsNoCase(name, "Content-Length")) {
                std::uint64_t n = 0;
                auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
                if (ec == std::errc() && end == value.data() + value.size())
                    length = n;
            } else if (EqualsNoCase(name, "Transfer-Encoding")) {
                chunked = value.find("chunked") != std::string_view::npos;
            } else if (EqualsNoCase(name, "Location")) {
                location = true;
            }
        }
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<Running*>(user);
    const size_t n = size * count;
    r.lastByte = Steady::now();
    r.HeaderLine(Trim(std::string_view(data, n)));
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<Running*>(user);
    const size_t n = size * count;
    r.lastByte = Steady::now();
    std::lock_guard lock(r.t->mutex);
    if (r.t->in.body.size() >= kBacklogLimit) {
        // Not taken: curl hands the same bytes over again once resumed.
        r.t->in.paused = r.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    r.t->in.body.insert(r.t->in.body.end(), data, data + n);
    return n;
}

} // namespace

struct NetworkDriver::Thread {
    struct Command {
        enum class Kind { Add, Cancel, Resume } kind;
        std::shared_ptr<Transfer> t;
    };

    CURLM* multi = nullptr;
    std::mutex mutex; // guards commands and stopping
    std::vector<Command> commands;
    bool stopping = false;
    std::map<Transfer*, std::unique_ptr<Running>> running; // the driver thread's own
    std::thread worker;

    Thread() {
        InitCurlOnce();
        multi = curl_multi_init();
        worker = std::thread([this] { Run(); });
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        worker.join();
        curl_multi_cleanup(multi);
    }

    void Post(Command command) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        curl_multi_wakeup(multi);
    }

    void Run() {
        std::vector<Command> batch;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    break;
                batch.swap(commands);
            }
            for (auto& c : batch)
                Apply(c);
            batch.clear();
            int active = 0;
            curl_multi_perform(multi, &active);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE)
                    continue;
                void* r = nullptr;
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &r);
                const CURLcode code = m->data.result;
                auto& run = *static_cast<Running*>(r);
                End(run, code == CURLE_OK, run.error[0] ? run.error : curl_easy_strerror(code));
            }
            EndStalled();
            curl_multi_poll(multi, nullptr, 0, PollMillis(), nullptr);
        }
        while (!running.empty())
            Drop(*running.begin()->second);
    }

    void Apply(const Command& c) {
        using K = Command::Kind;
        auto it = running.find(c.t.get());
        if (c.kind == K::Add) {
            Add(c.t);
        } else if (it == running.end()) {
            return; // already over
        } else if (c.kind == K::Cancel) {
            Drop(*it->second);
        } else if (it->second->paused) {
            it->second->paused = false;
            it->second->lastByte = Steady::now();
            curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        }
    }

    void Add(const std::shared_ptr<Transfer>& t) {
        auto r = std::make_unique<Running>();
        r->t = t;
        r->easy = curl_easy_init();
        if (!r->easy) {
            std::lock_guard lock(t->mutex);
            t->in.finished = true;
            t->in.failure = WebRequestResult::ConnectionError;
            t->in.error = "Couldn't create a transfer";
            return;
        }
        for (auto& h : t->headers)
            r->headers = curl_slist_append(r->headers, h.c_str());
        CURL* e = r->easy;
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_PRIVATE, r.get());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->error);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headers);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, r.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, r.get());
        if (t->timeoutSeconds > 0)
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, t->timeoutSeconds * 1000L);
        curl_multi_add_handle(multi, e);
        running.emplace(t.get(), std::move(r));
    }

    // Reports the end of the transfer to the main thread and lets it go.
    void End(Running& r, bool complete, std::string why) {
        {
            std::lock_guard lock(r.t->mutex);
            r.t->in.finished = true;
            r.t->in.bodyComplete = complete;
            if (!complete) {
                r.t->in.failure = WebRequestResult::ConnectionError;
                r.t->in.error = std::move(why);
            }
        }
        Drop(r);
    }

    void Drop(Running& r) {
        curl_multi_remove_handle(multi, r.easy);
        running.erase(r.t.get());
    }

    // A transfer that has received nothing for its stall time-out ends; one paused by the main thread is
    // not stalled.
    void EndStalled() {
        const auto now = Steady::now();
        std::vector<Running*> stalled;
        for (auto& [_, r] : running)
            if (!r->paused && r->t->stallSeconds > 0 &&
                now - r->lastByte > std::chrono::duration<double>(r->t->stallSeconds))
                stalled.push_back(r.get());
        for (auto* r : stalled) {
            char why[96];
            std::snprintf(why, sizeof why, "No data received for %g seconds", r->t->stallSeconds);
            End(*r, false, why);
        }
    }

    // Wakes often enough to notice a stall soon after it happens; curl shortens the wait for its own timers.
    int PollMillis() const {
        double shortest = 1.0;
        for (auto& [_, r] : running)
            if (r->t->stallSeconds > 0)
                shortest = std::min(shortest, r->t->stallSeconds / 4);
        return std::clamp(static_cast<int>(shortest * 1000), 5, 1000);
    }
};

NetworkDriver::NetworkDriver(Engine& engine)
    : thread_(std::make_unique<Thread>()), pump_(engine.AddSystem(Phase::Input, [this] { Pump(); })) {}

NetworkDriver::~NetworkDriver() {
    pump_.Reset();
    thread_.reset();
    // Requests that outlive the engine end here; their driver is gone, so nothing calls back.
    for (auto& t : active_)
        if (!t->done)
            t->Finish(WebRequestResult::ConnectionError, "The engine stopped");
}

void NetworkDriver::Start(std::shared_ptr<Transfer> transfer) {
    transfer->driver = weak_from_this();
    transfer->stallSeconds = stallSeconds;
    active_.push_back(transfer);
    thread_->Post({Thread::Command::Kind::Add, std::move(transfer)});
}

void NetworkDriver::Forget(Transfer& transfer) {
    auto it = std::find_if(active_.begin(), active_.end(), [&](auto& t) { return t.get() == &transfer; });
    if (it == active_.end())
        return;
    auto t = std::move(*it);
    active_.erase(it);
    thread_->Post({Thread::Command::Kind::Cancel, std::move(t)});
}

void NetworkDriver::Resume(Transfer& transfer) {
    auto it = std::find_if(active_.begin(), active_.end(), [&](auto& t) { return t.get() == &transfer; });
    if (it != active_.end())
        thread_->Post({Thread::Command::Kind::Resume, *it});
}

void NetworkDriver::Pump() {
    if (active_.empty())
        return;
    // A copy: handlers may start, abort or dispose requests while theirs is handed its data.
    auto batch = active_;
    for (auto& t : batch)
        if (!t->done)
            t->Pump();
}

} // namespace engine::net
