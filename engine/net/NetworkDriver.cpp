#include "engine/net/NetworkDriver.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/core/Version.h"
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
#include <utility>

namespace engine::net {
namespace {

using Steady = std::chrono::steady_clock;

// Body bytes a transfer may hold for the main thread before the driver pauses it; bounds memory while
// allowing this many bytes per transfer and frame.
constexpr std::size_t kBacklogLimit = std::size_t{32} << 20;
constexpr long kReceiveBufferSize = 256 * 1024;

void InitCurlOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct UrlParts {
    std::string scheme, host, port;
};

struct UrlHandle {
    CURLU* h = curl_url();
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    ~UrlHandle() { curl_url_cleanup(h); }
    std::string Get(CURLUPart part, unsigned flags = 0) const {
        char* text = nullptr;
        if (curl_url_get(h, part, &text, flags) != CURLUE_OK)
            return {};
        std::string out = text;
        curl_free(text);
        return out;
    }
};

// The absolute address a Location header leads to from base, with its parts; nullopt when it is not valid.
std::optional<std::pair<std::string, UrlParts>> ResolveLocation(const std::string& base, const std::string& location) {
    UrlHandle u;
    if (!u.h || curl_url_set(u.h, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.h, CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts{u.Get(CURLUPART_SCHEME), u.Get(CURLUPART_HOST), u.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::pair{u.Get(CURLUPART_URL), std::move(parts)};
}

// One transfer as the driver thread runs it.
struct Running {
    std::shared_ptr<Transfer> t;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url; // of the hop under way
    int hops = 0;
    Steady::time_point hopStart = Steady::now();
    Steady::time_point lastByte = Steady::now();
    bool paused = false;
    char error[CURL_ERROR_SIZE] = {};
    // The response whose headers are arriving.
    long code = 0;
    std::string statusLine;
    std::optional<std::uint64_t> length;
    bool chunked = false;
    std::optional<std::string> location;
    std::vector<std::pair<std::string, std::string>> fields; // every header of this response
    bool headersDone = false;
    // What the end of a redirect's headers decided: the next hop's address, or why the request fails.
    std::string nextHop;
    std::string refusal;

    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    // False stops the transfer: at the end of a redirect's headers, whether it is followed or not.
    bool HeaderLine(std::string_view line) {
        if (line.substr(0, 5) == "HTTP/") {
            auto space = line.find(' ');
            code = 0;
            if (space != std::string_view::npos)
                std::from_chars(line.data() + space + 1, line.data() + line.size(), code);
            statusLine = std::string(line);
            length.reset();
            chunked = false;
            location.reset();
            fields.clear();
        } else if (line.empty()) {
            if (code < 200)
                return true; // an interim response; the final one follows
            headersDone = true;
            if (code >= 300 && code < 400 && code != 304 && location)
                return Redirect();
            Publish();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            auto name = engine::Trim(line.substr(0, colon));
            auto value = engine::Trim(line.substr(colon + 1));
            fields.emplace_back(std::string(name), std::string(value));
            if (EqualsNoCase(name, "Content-Length")) {
                std::uint64_t n = 0;
                auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
                if (ec == std::errc() && end == value.data() + value.size())
                    length = n;
            } else if (EqualsNoCase(name, "Transfer-Encoding")) {
                chunked = value.find("chunked") != std::string_view::npos;
            } else if (EqualsNoCase(name, "Location")) {
                location = std::string(value);
            }
        }
        return true;
    }

    // The response's headers, for the main thread.
    void Publish() {
        std::lock_guard lock(t->mutex);
        t->in.headersComplete = true;
        t->in.responseCode = code;
        t->in.statusLine = statusLine;
        t->in.contentLength = chunked ? std::nullopt : length;
        t->in.headers = fields;
    }

    // Decides on a redirect before its body arrives. Refused, the redirect is the request's answer.
    bool Redirect() {
        const auto target = ResolveLocation(url, *location);
        const WebRequestLimits& limits = t->limits;
        const char* why = nullptr;
        if (!target || (target->second.scheme != "http" && target->second.scheme != "https"))
            why = "it is not an http or https address";
        else if (limits.redirects == RedirectPolicy::Refuse)
            why = "redirects are not followed";
        else if (limits.redirects == RedirectPolicy::SameHost && !SameServer(target->second))
            why = "it leads to another server";
        else if (target->second.scheme == "http" && SchemeOf(url) == "https")
            why = "it would leave https for http";
        else if (hops >= limits.maxRedirects)
            why = "too many redirects";
        if (!why) {
            nextHop = target->first;
            engine::Log::Debug("WebRequest: " + RedactedUrl(url) + ": Redirect " + std::to_string(code) + " to " +
                               RedactedUrl(nextHop));
            return false;
        }
        refusal = "Redirect " + std::to_string(code) + " to " + RedactedUrl(target ? target->first : *location) +
                  " not followed: " + why;
        length.reset(); // the redirect's own body is not the answer's
        Publish();
        return false;
    }

    static std::string SchemeOf(const std::string& address) {
        const auto here = ResolveLocation(address, address);
        return here ? here->second.scheme : std::string();
    }

    bool SameServer(const UrlParts& other) const {
        const auto here = ResolveLocation(url, url);
        return here && here->second.scheme == other.scheme && here->second.host == other.host &&
               here->second.port == other.port;
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& r = *static_cast<Running*>(user);
    const size_t n = size * count;
    r.lastByte = Steady::now();
    return r.HeaderLine(engine::Trim(std::string_view(data, n))) ? n : 0;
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
                if (!run.nextHop.empty())
                    Follow(run);
                else if (!run.refusal.empty())
                    End(run, WebRequestResult::ProtocolError, run.refusal);
                else if (code == CURLE_OK)
                    End(run, WebRequestResult::Success, {});
                else
                    End(run, WebRequestResult::ConnectionError, run.error[0] ? run.error : curl_easy_strerror(code));
            }
            EndOverdue();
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
        r->url = t->url;
        for (auto& h : t->headers)
            r->headers = curl_slist_append(r->headers, h.c_str());
        CURL* e = r->easy;
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_PRIVATE, r.get());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->error);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // libcurl's defaults, stated: the peer's certificate and its host name are checked, always.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t->limits.caFile.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, t->limits.caFile.c_str());
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr); // the bundle alone, not the system's folder beside it
        }
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L); // redirects are followed here, by the limits' policy
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headers);
        curl_easy_setopt(e, CURLOPT_USERAGENT, t->userAgent.c_str());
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
    void End(Running& r, WebRequestResult ending, std::string why) {
        {
            std::lock_guard lock(r.t->mutex);
            r.t->in.finished = true;
            r.t->in.bodyComplete = ending == WebRequestResult::Success;
            if (ending != WebRequestResult::Success) {
                r.t->in.failure = ending;
                r.t->in.error = std::move(why);
            }
        }
        Drop(r);
    }

    // Starts the next hop of a redirect on the same handle; nothing of the redirect reached the main thread.
    void Follow(Running& r) {
        curl_multi_remove_handle(multi, r.easy);
        r.url = std::exchange(r.nextHop, {});
        ++r.hops;
        r.hopStart = r.lastByte = Steady::now();
        r.code = 0;
        r.statusLine.clear();
        r.length.reset();
        r.chunked = false;
        r.location.reset();
        r.headersDone = false;
        r.error[0] = '\0';
        curl_easy_setopt(r.easy, CURLOPT_URL, r.url.c_str());
        curl_multi_add_handle(multi, r.easy);
    }

    void Drop(Running& r) {
        curl_multi_remove_handle(multi, r.easy);
        running.erase(r.t.get());
    }

    // A transfer that has received nothing for its stall time-out ends (one paused by the main thread is not
    // stalled), and so does one whose headers are not complete within the header time-out: a server that
    // dribbles its headers out a byte at a time never stalls.
    void EndOverdue() {
        const auto now = Steady::now();
        auto over = [&](Steady::time_point since, double seconds) {
            return seconds > 0 && now - since > std::chrono::duration<double>(seconds);
        };
        std::vector<std::pair<Running*, std::string>> overdue;
        char why[96];
        for (auto& [_, r] : running) {
            const WebRequestLimits& its = r->t->limits;
            if (!r->paused && over(r->lastByte, its.stallSeconds)) {
                std::snprintf(why, sizeof why, "No data received for %g seconds", its.stallSeconds);
                overdue.emplace_back(r.get(), why);
            } else if (!r->headersDone && over(r->hopStart, its.headerSeconds)) {
                std::snprintf(why, sizeof why, "No complete response headers within %g seconds", its.headerSeconds);
                overdue.emplace_back(r.get(), why);
            }
        }
        for (auto& [r, reason] : overdue)
            End(*r, WebRequestResult::ConnectionError, std::move(reason));
    }

    // Wakes often enough to notice a time-out soon after it is due; curl shortens the wait for its own timers.
    int PollMillis() const {
        double shortest = 1.0;
        for (auto& [_, r] : running)
            for (double seconds : {r->t->limits.stallSeconds, r->t->limits.headerSeconds})
                if (seconds > 0)
                    shortest = std::min(shortest, seconds / 4);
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
    transfer->limits = limits;
    // Servers' logs tell the runtime's releases and the platforms they run on apart.
    transfer->userAgent = "resident/" + std::string(kVersion) + " (" +
                          std::string(PlatformName(Engine::Current().App().platform())) + ")";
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
