#include "tools/content-server/ContentServer.h"

#include "tools/store/ObjectStore.h"

#include <httplib.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace content_server {
namespace {

// A kept-alive connection holds its thread while idle: a fleet of devices must not queue behind a few.
constexpr std::size_t kThreads = 512;
constexpr std::size_t kPiece = 64 * 1024; // body bytes written at a time
constexpr std::size_t kKeepAliveRequests = 1000000;
constexpr char kFiller = 'x'; // what an endless body goes on with
constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();

// The library's listen backlog is small: clients connecting all at once would wait for SYN retries.
class Listener : public httplib::Server {
public:
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

// Headers the library adds to a request itself.
bool AddedByLibrary(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

const char* ContentType(const std::filesystem::path& file) {
    static const std::map<std::string, const char*> types = {
        {".json", "application/json"}, {".txt", "text/plain"}, {".html", "text/html"},  {".xml", "application/xml"},
        {".png", "image/png"},         {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".zip", "application/zip"},
    };
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

// What an answer sends as its body.
class Body {
public:
    virtual ~Body() = default;
    virtual std::uint64_t Size() const = 0;
    virtual bool Read(std::uint64_t offset, std::size_t n, char* out) const = 0;
};

class TextBody final : public Body {
public:
    explicit TextBody(std::string text) : text_(std::move(text)) {}
    std::uint64_t Size() const override { return text_.size(); }
    bool Read(std::uint64_t offset, std::size_t n, char* out) const override {
        text_.copy(out, n, offset);
        return true;
    }

private:
    std::string text_;
};

class FileBody final : public Body {
public:
    explicit FileBody(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        std::error_code ec;
        size_ = fd_ >= 0 ? std::filesystem::file_size(file, ec) : 0;
    }
    ~FileBody() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    bool Open() const { return fd_ >= 0; }
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, std::size_t n, char* out) const override {
        while (n > 0) {
            ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
            if (got <= 0)
                return false;
            out += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

// A body followed by filler bytes up to a size (kEndless: for ever).
class PaddedBody final : public Body {
public:
    PaddedBody(std::shared_ptr<Body> inner, std::uint64_t size) : inner_(std::move(inner)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, std::size_t n, char* out) const override {
        const std::uint64_t innerSize = inner_->Size();
        std::size_t head = 0;
        if (offset < innerSize) {
            head = static_cast<std::size_t>(std::min<std::uint64_t>(n, innerSize - offset));
            if (!inner_->Read(offset, head, out))
                return false;
        }
        std::fill(out + head, out + n, kFiller);
        return true;
    }

private:
    std::shared_ptr<Body> inner_;
    std::uint64_t size_;
};

std::string Whole(const Body& body) {
    std::string bytes(body.Size(), '\0');
    return body.Read(0, bytes.size(), bytes.data()) ? bytes : std::string();
}

// What a garbage fault sends in place of the file.
std::string GarbageFor(const Body& file, const Fault& f) {
    const std::string text = Whole(file);
    std::string out;
    switch (f.garbage) {
    case Garbage::None:
        return text;
    case Garbage::RandomBytes: {
        std::uint32_t seed = 7;
        out.resize(f.garbageSize);
        for (auto& c : out) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        return out;
    }
    case Garbage::HugeLine:
        out.assign(f.garbageSize, kFiller);
        if (!out.empty())
            out[out.size() / 2] = '|';
        return out + "\n" + text;
    case Garbage::NoNewline:
        for (char c : text)
            if (c != '\n' && c != '\r')
                out += c;
        return out;
    case Garbage::NulBytes:
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = std::min(text.find('\n', start), text.size());
            const std::size_t middle = start + (end - start) / 2;
            out.append(text, start, middle - start);
            out += '\0';
            out.append(text, middle, end - middle + (end < text.size() ? 1 : 0));
            start = end + 1;
        }
        return out;
    }
    return text;
}

bool SendAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The socket of the connection between these two local ports. The library does not hand its sockets out.
int FindConnection(int localPort, int remotePort) {
    int found = -1;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        sockaddr_in self{}, peer{};
        socklen_t selfLen = sizeof self, peerLen = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0 || self.sin_family != AF_INET ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            continue;
        if (ntohs(self.sin_port) == localPort && ntohs(peer.sin_port) == remotePort) {
            found = fd;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

enum class Lookup { Found, Missing, Outside };

// Whether every range a request asks for starts inside a body of this size (the library then sends those
// bytes of it).
bool Satisfiable(const httplib::Ranges& ranges, std::uint64_t size) {
    return std::all_of(ranges.begin(), ranges.end(), [size](const httplib::Range& r) {
        return r.first >= 0 ? static_cast<std::uint64_t>(r.first) < size && (r.second < 0 || r.second >= r.first)
                            : r.second > 0 && size > 0;
    });
}

// What a file's validators are made of: its stamp and size, and for a small file (version files, metadata)
// a hash of its bytes too, as two writes within one tick of the file system's clock may share a stamp.
struct FileStamp {
    std::string etag;         // strong: "<mtime ns>-<size>-<hash or inode>" in hexadecimal
    std::string lastModified; // the HTTP date of the modification time
    std::time_t modified = 0;
};

constexpr std::uint64_t kHashedAtMost = 1 << 20;

FileStamp StampOf(const std::filesystem::path& file, const Body& body) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return stamp;
    const auto ns = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(st.st_mtim.tv_nsec);
    unsigned long long tail = st.st_ino;
    if (body.Size() <= kHashedAtMost) {
        tail = 14695981039346656037ull; // FNV-1a
        for (const char c : Whole(body))
            tail = (tail ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char etag[80];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx-%llx\"", ns, static_cast<unsigned long long>(st.st_size), tail);
    stamp.etag = etag;
    stamp.modified = st.st_mtim.tv_sec;
    std::tm utc{};
    ::gmtime_r(&stamp.modified, &utc);
    char date[40];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    stamp.lastModified = date;
    return stamp;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since 1970; nullopt when it is not one.
std::optional<std::time_t> ParseHttpDate(const std::string& text) {
    std::tm tm{};
    const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0')
        return std::nullopt;
    return ::timegm(&tm);
}

// Whether an If-None-Match list names the entity tag (weak comparison, as for GET).
bool EtagListed(const std::string& list, const std::string& etag) {
    const auto opaque = [](std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; };
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = std::min(list.find(',', start), list.size());
        std::string_view tag(list.data() + start, end - start);
        while (!tag.empty() && tag.front() == ' ')
            tag.remove_prefix(1);
        while (!tag.empty() && tag.back() == ' ')
            tag.remove_suffix(1);
        if (tag == "*" || opaque(tag) == opaque(etag))
            return true;
        start = end + 1;
    }
    return false;
}

// Whether a GET with these conditions gets 304 Not Modified: If-None-Match decides when present, else
// If-Modified-Since.
bool NotModified(const httplib::Request& req, const FileStamp& stamp) {
    if (req.has_header("If-None-Match"))
        return EtagListed(req.get_header_value("If-None-Match"), stamp.etag);
    const auto since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
    return since && stamp.modified <= *since;
}

// Whether an If-Range condition (an entity tag, compared strongly, or a date) still holds; a range is served
// only then, the whole file otherwise.
bool RangeStillValid(const httplib::Request& req, const FileStamp& stamp) {
    if (!req.has_header("If-Range"))
        return true;
    const std::string condition = req.get_header_value("If-Range");
    if (condition.starts_with("\""))
        return condition == stamp.etag;
    const auto date = ParseHttpDate(condition);
    return date && *date == stamp.modified;
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

const std::string* LoggedRequest::Header(std::string_view name) const {
    for (auto& [n, v] : headers)
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return &v;
    return nullptr;
}

struct ContentServer::Impl {
    std::filesystem::path root;
    ServerOptions options;
    Listener server;
    int port = -1;
    std::thread thread;

    mutable std::mutex mutex; // guards everything below
    std::condition_variable wake;
    bool stopping = false;
    std::vector<FaultRule> rules;
    std::vector<LoggedRequest> log;
    std::condition_variable logged;                                                     // a request joined the log
    std::map<const httplib::Request*, std::chrono::steady_clock::time_point> answering; // for the access log

    // Waits unless the server stops first; answers false when it does.
    bool Wait(double seconds) {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
    }
    void HoldUntilStop() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping; });
    }

    Fault FaultFor(const std::string& path) const {
        std::lock_guard lock(mutex);
        for (auto& r : rules)
            if (PathMatches(r.pattern, path))
                return r.fault;
        return {};
    }

    void Record(const httplib::Request& req) {
        LoggedRequest entry{req.method, req.path, {}, {}};
        if (auto q = req.target.find('?'); q != std::string::npos)
            entry.query = req.target.substr(q + 1);
        for (auto& [name, value] : req.headers)
            if (!AddedByLibrary(name))
                entry.headers.emplace_back(name, value);
        {
            std::lock_guard lock(mutex);
            log.push_back(std::move(entry));
        }
        logged.notify_all();
    }

    // path?<digest> is answered from the tree's object store when it holds that object, so an address never
    // answers other bytes than it did; a tree without the object is served by path, as a plain server does.
    std::string StoredPath(const httplib::Request& req) const {
        const auto q = req.target.find('?');
        const auto digest = q == std::string::npos ? std::nullopt : tools::QueryDigest(req.target.substr(q + 1));
        if (!digest)
            return req.path;
        const std::string object = "/" + tools::ObjectPath(*digest);
        std::error_code ec;
        return std::filesystem::is_regular_file(root / object.substr(1), ec) ? object : req.path;
    }

    // The file a request path names. A ".." segment, or a symbolic link leading out, never leaves the root.
    Lookup Resolve(const std::string& path, std::filesystem::path& file) const {
        if (path.empty() || path.front() != '/')
            return Lookup::Outside;
        std::filesystem::path relative;
        std::size_t start = 1;
        while (start <= path.size()) {
            std::size_t end = std::min(path.find('/', start), path.size());
            std::string segment = path.substr(start, end - start);
            start = end + 1;
            if (segment.empty() || segment == ".")
                continue;
            if (segment == ".." || segment.find_first_of(std::string("\\\0", 2)) != std::string::npos)
                return Lookup::Outside;
            relative /= segment;
        }
        std::error_code ec;
        auto target = std::filesystem::weakly_canonical(root / relative, ec);
        if (ec)
            return Lookup::Missing;
        auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        if (r != root.end())
            return Lookup::Outside;
        if (!std::filesystem::is_regular_file(target, ec))
            return Lookup::Missing;
        file = target;
        return Lookup::Found;
    }

    void LogAccess(const httplib::Request& req, const httplib::Response& res) {
        const auto now = std::chrono::steady_clock::now();
        auto started = now;
        {
            std::lock_guard lock(mutex);
            if (auto it = answering.find(&req); it != answering.end()) {
                started = it->second;
                answering.erase(it);
            }
        }
        if (!options.accessLog)
            return;
        const std::string length = res.get_header_value("Content-Length");
        const auto ms = std::chrono::duration<double, std::milli>(now - started).count();
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1fms", ms);
        options.accessLog(UtcNow() + " " + req.method + " " + req.path + " " + std::to_string(res.status) + " " +
                          (length.empty() ? "-" : length) + " " + elapsed);
    }

    void Handle(const httplib::Request& req, httplib::Response& res);
    void SendSlowly(const httplib::Request& req, httplib::Response& res, const Body& body, const char* type,
                    std::uint64_t declared, std::uint64_t sendLength, double secondsPerByte, bool endlessHeaders);
    bool Write(const Body& body, const Fault& f, std::uint64_t sendLength, std::uint64_t sent, int localPort,
               int remotePort, std::vector<char>& buffer, httplib::DataSink& sink);
    void Reset(int localPort, int remotePort);
};

void ContentServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    {
        std::lock_guard lock(mutex);
        answering[&req] = std::chrono::steady_clock::now();
    }
    Record(req);
    const Fault f = FaultFor(req.path);
    if (f.delaySeconds > 0 && !Wait(f.delaySeconds)) {
        res.status = 503;
        return;
    }
    std::shared_ptr<Body> body;
    const char* type = "text/plain";
    std::filesystem::path file;
    std::optional<FileStamp> stamp; // of a file served as stored
    switch (Resolve(StoredPath(req), file)) {
    case Lookup::Found:
        if (auto fb = std::make_shared<FileBody>(file); fb->Open()) {
            res.status = 200;
            if (f.garbage == Garbage::None)
                stamp = StampOf(file, *fb);
            body = f.garbage == Garbage::None ? std::shared_ptr<Body>(std::move(fb))
                                              : std::make_shared<TextBody>(GarbageFor(*fb, f));
            type = ContentType(file);
            break;
        }
        [[fallthrough]];
    case Lookup::Missing:
        res.status = 404;
        body = std::make_shared<TextBody>("Not Found");
        break;
    case Lookup::Outside:
        res.status = 403;
        body = std::make_shared<TextBody>("Forbidden");
        break;
    }
    if (!f.location.empty()) {
        res.status = 302;
        res.set_header("Location", f.location);
        body = std::make_shared<TextBody>("Moved");
        type = "text/plain";
    }
    if (f.status)
        res.status = f.status;
    if (stamp && res.status == 200) {
        res.set_header("ETag", stamp->etag);
        res.set_header("Last-Modified", stamp->lastModified);
        if (NotModified(req, *stamp))
            res.status = 304;
        else if (!RangeStillValid(req, *stamp))
            const_cast<httplib::Ranges&>(req.ranges).clear(); // the file changed: all of it, from the start
    }
    if (res.status < 200 || res.status == 204 || res.status == 304)
        return; // answers without a body
    if (!f.contentEncoding.empty())
        res.set_header("Content-Encoding", f.contentEncoding);

    if (f.endless)
        body = std::make_shared<PaddedBody>(std::move(body), f.contentLength.value_or(kEndless));
    Fault sendAs = f;
    sendAs.chunked = f.chunked || (f.endless && !f.contentLength); // no length to announce
    const std::uint64_t size = body->Size();
    std::uint64_t sendLength = f.truncateAfter ? std::min(size, *f.truncateAfter) : size;
    const std::uint64_t declared = f.contentLength ? *f.contentLength : f.lyingLength ? size : sendLength;
    sendLength = std::min(sendLength, declared);
    if (f.slowHeaders > 0) {
        SendSlowly(req, res, *body, type, declared, sendLength, f.slowHeaders, f.endless);
        return;
    }
    if (!req.ranges.empty() && res.status == 200 && !sendAs.chunked) {
        if (!Satisfiable(req.ranges, declared)) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(declared));
            return;
        }
        // The library cuts the body to the ranges and sets Content-Range, but takes an end past the body as
        // given; ranges are clamped to it, as HTTP wants (the request is the library's own, non-const object).
        for (auto& r : const_cast<httplib::Ranges&>(req.ranges))
            if (r.first >= 0 && (r.second < 0 || static_cast<std::uint64_t>(r.second) >= declared))
                r.second = static_cast<ssize_t>(declared - 1);
        res.status = 206;
    }
    auto buffer = std::make_shared<std::vector<char>>();
    // A range ends the body early: the library asks for the bytes up to its end.
    auto write = [this, body, sendAs, sendLength, buffer, local = req.local_port,
                  remote = req.remote_port](std::size_t sent, std::uint64_t end, httplib::DataSink& sink) {
        return Write(*body, sendAs, std::min(sendLength, end), sent, local, remote, *buffer, sink);
    };
    if (sendAs.chunked) {
        // The library compresses chunked text bodies when asked to; a neutral type keeps the bytes as stored.
        res.set_chunked_content_provider(
            "application/octet-stream",
            [write](std::size_t sent, httplib::DataSink& sink) { return write(sent, kEndless, sink); });
        return;
    }
    if (declared == 0) {
        res.set_content(std::string(), type);
        return;
    }
    res.set_content_provider(declared, type, [write](std::size_t sent, std::size_t left, httplib::DataSink& sink) {
        return write(sent, sent + left, sink);
    });
}

// Writes the whole answer on the connection itself, its status line and headers a byte at a time (endless:
// header lines without end), then shuts the connection so the library's own answer goes nowhere.
void ContentServer::Impl::SendSlowly(const httplib::Request& req, httplib::Response& res, const Body& body,
                                     const char* type, std::uint64_t declared, std::uint64_t sendLength,
                                     double secondsPerByte, bool endlessHeaders) {
    const int fd = FindConnection(req.local_port, req.remote_port);
    if (fd < 0)
        return;
    bool open = true;
    auto dribble = [&](const std::string& bytes) {
        for (std::size_t i = 0; open && i < bytes.size(); ++i)
            open = Wait(secondsPerByte) && SendAll(fd, &bytes[i], 1);
    };
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " Slow\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + std::to_string(declared) + "\r\nConnection: close\r\n";
    for (auto& [name, value] : res.headers)
        head += name + ": " + value + "\r\n";
    dribble(head);
    while (open && endlessHeaders)
        dribble("X-Slow: x\r\n");
    dribble("\r\n");
    std::vector<char> piece;
    for (std::uint64_t sent = 0; open && sent < sendLength;) {
        piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, sendLength - sent)));
        open = Wait(0) && body.Read(sent, piece.size(), piece.data()) && SendAll(fd, piece.data(), piece.size());
        sent += piece.size();
    }
    ::shutdown(fd, SHUT_RDWR);
    res.status = 200;
}

// Sends the next piece of an answer's body, or plays the fault due at this offset.
bool ContentServer::Impl::Write(const Body& body, const Fault& f, std::uint64_t sendLength, std::uint64_t sent,
                                int localPort, int remotePort, std::vector<char>& buffer, httplib::DataSink& sink) {
    if (f.stallAfter && sent >= *f.stallAfter) {
        HoldUntilStop();
        return false;
    }
    if (f.resetAfter && sent >= *f.resetAfter) {
        Reset(localPort, remotePort);
        return false;
    }
    if (sent >= sendLength) {
        // A lying length, or a chunked body cut without its last chunk, ends with the connection closed.
        if (!f.chunked || (f.truncateAfter && f.lyingLength))
            return false;
        sink.done();
        return true;
    }
    std::uint64_t n = std::min<std::uint64_t>(kPiece, sendLength - sent);
    if (f.stallAfter)
        n = std::min(n, *f.stallAfter - sent);
    if (f.resetAfter)
        n = std::min(n, *f.resetAfter - sent);
    if (f.bytesPerSecond) {
        n = std::min(n, std::max<std::uint64_t>(1, f.bytesPerSecond / 20));
        if (!Wait(static_cast<double>(n) / static_cast<double>(f.bytesPerSecond)))
            return false;
    }
    buffer.resize(n);
    return body.Read(sent, n, buffer.data()) && sink.write(buffer.data(), n);
}

void ContentServer::Impl::Reset(int localPort, int remotePort) {
    int fd = FindConnection(localPort, remotePort);
    if (fd < 0)
        return;
    // A reset drops what is still queued: let the bytes already written reach the peer first (bounded).
    for (int i = 0; i < 200; ++i) {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0 || !Wait(0.005))
            break;
    }
    // Disconnecting an established TCP socket sends a reset; the library still owns and closes the socket.
    // Where the disconnect fails the connection ends with the close instead, which serves the fault as well.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    static_cast<void>(::connect(fd, &unspecified, sizeof unspecified));
}

ContentServer::ContentServer(std::filesystem::path root, int port)
    : ContentServer(std::move(root), ServerOptions{.port = port}) {}

ContentServer::ContentServer(std::filesystem::path root, ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    const std::string& host = impl_->options.bind;
    const int port = impl_->options.port;
    std::error_code ec;
    impl_->root = std::filesystem::canonical(root, ec);
    if (ec || !std::filesystem::is_directory(impl_->root))
        throw std::runtime_error("content server root " + root.string() + " is not a directory");
    auto& s = impl_->server;
    s.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    s.set_keep_alive_max_count(kKeepAliveRequests);
    s.set_tcp_nodelay(true); // small answers would otherwise wait for delayed acknowledgements
    // A server started again on its port must not wait for the last run's closed connections to time out.
    s.set_socket_options([](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.Get(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->Handle(req, res); });
    // A static tree takes nothing else.
    const auto notAllowed = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->Record(req);
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_content("Method Not Allowed", "text/plain");
    };
    using R = httplib::Server::HandlerResponse;
    // Before the library reads a body: a request without a length has none, but it would wait for one.
    s.set_pre_routing_handler([notAllowed](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" || req.method == "HEAD")
            return R::Unhandled;
        notAllowed(req, res);
        return R::Handled;
    });
    // The library answers a Range header it cannot parse with 416 before any handler runs (the answer then has
    // no Content-Range, unlike the handler's own 416). HTTP says to ignore such a header: the whole file. It
    // answers methods it does not know with 400: those are 405 too.
    s.set_error_handler(httplib::Server::HandlerWithResponse(
        [impl = impl_.get(), notAllowed](const httplib::Request& req, httplib::Response& res) {
            if (res.status == 400 && !req.method.empty() && req.method != "GET" && req.method != "HEAD") {
                notAllowed(req, res);
                return R::Handled;
            }
            if (res.status != 416 || res.has_header("Content-Range") || !req.has_header("Range"))
                return R::Unhandled;
            const_cast<httplib::Ranges&>(req.ranges).clear();
            res = httplib::Response();
            impl->Handle(req, res);
            return R::Handled;
        }));
    s.set_logger(
        [impl = impl_.get()](const httplib::Request& req, const httplib::Response& res) { impl->LogAccess(req, res); });
    errno = 0; // the failed bind() leaves its reason here ("Address already in use")
    impl_->port = port == 0 ? s.bind_to_any_port(host) : (s.bind_to_port(host, port) ? port : -1);
    if (impl_->port <= 0)
        throw std::runtime_error("content server couldn't listen on " + host + ":" + std::to_string(port) + ": " +
                                 (errno != 0 ? std::strerror(errno) : "not an address of this machine"));
    s.WidenBacklog();
    impl_->thread = std::thread([&s] {
        // Answer threads start from this one and inherit the mask: a client hanging up on a body being
        // written is then a failed write, not a signal that ends the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        s.listen_after_bind();
    });
    // stop() does nothing before the accept loop runs, so let it start first.
    while (!s.is_running())
        std::this_thread::yield();
}

ContentServer::~ContentServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

int ContentServer::port() const {
    return impl_->port;
}

std::string ContentServer::address() const {
    const std::string& host = impl_->options.bind;
    // An IPv6 address stands in brackets in a URL.
    return "http://" + (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
           std::to_string(impl_->port);
}

std::string ContentServer::Url(std::string_view path) const {
    return address() + std::string(path);
}

void ContentServer::SetFault(std::string pattern, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    for (auto& r : impl_->rules)
        if (r.pattern == pattern) {
            r.fault = fault;
            return;
        }
    impl_->rules.push_back({std::move(pattern), fault});
}

void ContentServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.clear();
}

std::vector<LoggedRequest> ContentServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

bool ContentServer::WaitForRequests(const std::function<bool(const std::vector<LoggedRequest>&)>& done,
                                    double maxSeconds) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->logged.wait_for(lock, std::chrono::duration<double>(maxSeconds), [&] { return done(impl_->log); });
}

} // namespace content_server
