/*
 * Carries JSON messages over Unix stream sockets as frames: a four-byte length, highest byte
 * first, then that many bytes of text. A client's whole exchange runs through call, which
 * connects, writes one frame, reads one back, parses it and closes. A server takes its descriptor
 * from listenAt, then turns payloads from readFrame into requests with parseRequest. encode and
 * decode first try a hand-written path for flat objects and leave whatever it refuses to the JSON
 * library. No state is kept between calls, and a descriptor returned here is the caller's to
 * close.
 */
#include "device/Wire.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace device::wire {

namespace {

using Clock = std::chrono::steady_clock;

// Reads exactly n bytes, waiting at most until `deadline`. What has arrived
// is taken at once; the wait comes only when nothing is there yet.
ReadStatus readExactly(int fd, char* out, std::size_t n, Clock::time_point deadline) {
    // Counts across rounds, so a message that arrives in pieces is put together in place. With n
    // of 0 the socket is never touched and the result is ok.
    std::size_t got = 0;
    while (got < n) {
        ssize_t k = ::recv(fd, out + got, n - got, MSG_DONTWAIT);
        if (k > 0) {
            got += static_cast<std::size_t>(k);
            continue;
        }
        // An end of stream before the first byte is a peer that finished cleanly; after some bytes
        // it is a message cut short. Two of four header bytes and then the end give failed.
        if (k == 0) return got == 0 ? ReadStatus::closed : ReadStatus::failed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ReadStatus::failed;
        // Worked out afresh each round from the fixed deadline, so interrupted or partial waits do
        // not start the time over. The cast drops fractions: with 0.6 ms left this is 0, which
        // counts as timeout. Poll takes a negative time as forever, so the check below must come
        // first.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ReadStatus::timeout;
        pollfd p{fd, POLLIN, 0};
        // What poll found is not looked at: data, a hang-up and an error all lead back to recv,
        // which tells them apart.
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::failed;
        }
        if (r == 0) return ReadStatus::timeout;
    }
    return ReadStatus::ok;
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr, std::string* problem) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    // Equality is refused too, since the closing NUL needs a place: where sun_path holds 108
    // bytes, the longest path is 107.
    if (s.size() >= sizeof addr.sun_path) {
        if (problem) *problem = "socket path too long: " + s;
        return false;
    }
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Printable ASCII without the two characters a JSON string escapes: what
// both directions take as it stands.
bool plainCharacter(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

bool plain(const std::string& text) {
    for (const unsigned char c : text)
        if (!plainCharacter(c)) return false;
    return true;
}

// Stops with false at the first part it cannot spell, leaving `out` half written; the caller must
// then discard it. On true, `out` holds the complete text.
bool spellFlat(const Json& message, std::string& out) {
    if (!message.is_object()) return false;
    out.reserve(128);  // the answers a driver waits on fit
    out = '{';
    char number[64];
    for (auto it = message.begin(); it != message.end(); ++it) {
        if (!plain(it.key())) return false;
        // Before the first member `out` is just the brace, so a size above 1 means a member
        // precedes this one and needs a comma.
        if (out.size() > 1) out += ',';
        out += '"';
        out += it.key();
        out += "\":";
        const Json& value = it.value();
        switch (value.type()) {
            case Json::value_t::null: out += "null"; break;
            case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
            // Signed and unsigned integers are fetched by their own type, because an unsigned
            // value above the signed maximum would come out negative if read as int64.
            case Json::value_t::number_integer:
                out.append(number, std::to_chars(number, number + sizeof number, value.get<std::int64_t>()).ptr);
                break;
            case Json::value_t::number_unsigned:
                out.append(number, std::to_chars(number, number + sizeof number, value.get<std::uint64_t>()).ptr);
                break;
            case Json::value_t::number_float: {
                const double x = value.get<double>();
                // dump()'s own shortest spelling, which writes "2.0" for two.
                if (!std::isfinite(x)) out += "null";
                else out.append(number, nlohmann::detail::to_chars(number, number + sizeof number, x));
                break;
            }
            case Json::value_t::string: {
                const auto& text = value.get_ref<const std::string&>();
                if (!plain(text)) return false;
                out += '"';
                out += text;
                out += '"';
                break;
            }
            // Nested arrays and objects end up here, which is what keeps this path flat.
            default: return false;
        }
    }
    out += '}';
    return true;
}

// A flat object as encode spells it (white space allowed between the parts):
// false, with `out` left to be thrown away, for anything else.
bool readFlat(std::string_view text, Json& out) {
    // The one cursor that all the helpers below share and move. It never passes text.size(), which
    // keeps the substr in `word` from throwing.
    std::size_t at = 0;
    auto spaces = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    };
    // Skips white space, but takes the character only if it matches. A failed try for '}' can
    // therefore be followed by a try for ',' at the same place.
    auto next = [&](char c) {
        spaces();
        if (at == text.size() || text[at] != c) return false;
        ++at;
        return true;
    };
    auto word = [&](std::string_view w) {
        if (text.substr(at, w.size()) != w) return false;
        at += w.size();
        return true;
    };
    // A string of plain ASCII, after its opening quote: where it lies in `text`.
    auto plainString = [&](std::string_view& s) {
        const std::size_t start = at;
        while (at < text.size() && text[at] != '"') {
            if (!plainCharacter(static_cast<unsigned char>(text[at]))) return false;
            ++at;
        }
        if (at == text.size()) return false;
        // A view into `text`, not a copy; keys and values are made into strings of their own
        // before they are stored.
        s = text.substr(start, at - start);
        ++at;
        return true;
    };
    if (!next('{')) return false;
    out = Json::object();
    // The empty object is settled before the loop, so the loop can insist on a key each time
    // round; that is how {"a":1,} is refused.
    if (next('}')) {
        spaces();
        return at == text.size();
    }
    for (;;) {
        std::string_view key;
        if (!next('"') || !plainString(key) || !next(':')) return false;
        // A key given twice: which one counts is Json::parse's to say.
        const auto [entry, added] = out.get_ref<Json::object_t&>().try_emplace(std::string(key));
        if (!added) return false;
        spaces();
        if (at == text.size()) return false;
        Json& value = entry->second;
        const char c = text[at];
        if (c == '"') {
            ++at;
            std::string_view s;
            if (!plainString(s)) return false;
            value = std::string(s);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // Integers of up to 18 digits in canonical spelling: what parse() keeps
            // as an unsigned number when not negative, a signed one when negative.
            const bool negative = c == '-';
            if (negative) ++at;
            const std::size_t digits = at;
            std::uint64_t n = 0;
            auto digit = [&] { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
            while (digit() && at - digits < 19) n = n * 10 + static_cast<std::uint64_t>(text[at++] - '0');
            const std::size_t count = at - digits;
            // Digit reading stops at 19, which still fits 64 unsigned bits, so a count of 19
            // reliably means too long. A lone "0" passes, while "007" and a bare "-" do not.
            if (count == 0 || count > 18 || (count > 1 && text[digits] == '0')) return false;
            // "1.5" and "1e3" are left to the general parser, which makes floating-point numbers
            // of them.
            if (digit() || (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E'))) return false;
            // Eighteen digits fit in a signed 64-bit integer, so neither the cast nor the negation
            // can overflow.
            if (negative) value = -static_cast<std::int64_t>(n);
            else value = n;
        } else if (word("true")) {
            value = true;
        } else if (word("false")) {
            value = false;
        } else if (word("null")) {
            value = nullptr;
        } else {
            return false;
        }
        if (next('}')) break;
        // Also catches a value with something stuck to it: for "truex" the word matches, then the
        // x is neither '}' nor ','.
        if (!next(',')) return false;
    }
    spaces();
    // Anything but white space after the closing brace refuses the whole text.
    return at == text.size();
}

}  // namespace

Json error(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

std::string encode(const Json& message) {
    std::string text;
    if (spellFlat(message, text)) return text;
    // Bytes that are not valid UTF-8 are written as the replacement character; by default dump
    // throws on them.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json decode(std::string_view text) {
    Json message;
    if (readFlat(text, message)) return message;
    // Broken text gives a discarded value, not an exception, so callers must test is_discarded()
    // before use.
    return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

ReadStatus readFrame(int fd, std::string& payload, std::chrono::milliseconds timeout) {
    payload.clear();
    // One deadline covers header, body and any draining, so a slow header leaves less time for the
    // rest.
    const auto deadline = Clock::now() + timeout;
    unsigned char header[4];
    ReadStatus s = readExactly(fd, reinterpret_cast<char*>(header), 4, deadline);
    if (s != ReadStatus::ok) return s;
    // Each byte is widened before its shift, so the top one does not land in a sign bit. Header
    // bytes 0, 0, 1, 2 make 258.
    const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                                 (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    if (length > kMaxMessageBytes) {
        // Drain what the peer sends so the stream stays framed, without keeping it.
        char sink[4096];
        std::uint64_t left = length;
        while (left > 0) {
            // A length of 10000 would be drained as 4096, 4096 and 1808; asking for more than the
            // remainder would eat into the next frame.
            std::size_t chunk = left < sizeof sink ? static_cast<std::size_t>(left) : sizeof sink;
            if (readExactly(fd, sink, chunk, deadline) != ReadStatus::ok) break;
            left -= chunk;
        }
        return ReadStatus::oversized;
    }
    // Reached only after the limit check, so the length a peer claims cannot force a larger
    // allocation than kMaxMessageBytes.
    payload.resize(length);
    if (length == 0) return ReadStatus::ok;
    s = readExactly(fd, payload.data(), length, deadline);
    // The header has promised a body, so an end of stream here is a broken frame. Callers can thus
    // read closed as an end between frames.
    if (s != ReadStatus::ok) return s == ReadStatus::closed ? ReadStatus::failed : s;
    return ReadStatus::ok;
}

bool writeFrame(int fd, const std::string& payload) {
    // The same limit readFrame applies, so a frame that its reader would drop is never sent.
    if (payload.size() > kMaxMessageBytes) return false;
    const std::uint32_t n = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(n + 4);
    frame.push_back(static_cast<char>((n >> 24) & 0xff));
    frame.push_back(static_cast<char>((n >> 16) & 0xff));
    frame.push_back(static_cast<char>((n >> 8) & 0xff));
    frame.push_back(static_cast<char>(n & 0xff));
    frame += payload;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return, where SIGPIPE could end the
        // process. The kernel may take only part of the frame, hence the loop.
        ssize_t k = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                // EAGAIN means a full buffer, so wait for room, up to a second at a time, before
                // trying again.
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(k);
    }
    return true;
}

// `errorAnswer` is written only when nullopt is returned, and is then ready to send back. An empty
// payload is answered as not JSON, and {"cmd":5} as missing its "cmd".
std::optional<Json> parseRequest(std::string_view payload, Json& errorAnswer) {
    Json request = decode(payload);
    if (request.is_discarded()) {
        errorAnswer = error("malformed message: not JSON");
        return std::nullopt;
    }
    if (!request.is_object()) {
        errorAnswer = error("malformed message: expected an object");
        return std::nullopt;
    }
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        errorAnswer = error("malformed message: missing \"cmd\"");
        return std::nullopt;
    }
    return request;
}

bool makePrivateFolder(const std::filesystem::path& folder, std::string* problem) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (problem) *problem = "cannot make " + folder.string() + ": " + ec.message();
        return false;
    }
    // Done for a folder that already existed as well, since create_directories accepts one with
    // whatever mode it has. Parents made on the way keep their default modes.
    if (::chmod(folder.c_str(), 0700) != 0) {
        if (problem) *problem = "cannot restrict " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// A stream socket for `socketPath`, with its address filled in; -1 with a reason on failure.
static int streamSocketFor(const std::filesystem::path& socketPath, sockaddr_un& addr, std::string* problem) {
    if (!fillAddress(socketPath, addr, problem)) return -1;
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs this process starts.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 && problem) *problem = std::string("socket: ") + std::strerror(errno);
    return fd;
}

// The socket is bound under a name of its own and renamed into place once it
// listens, so that a socket at `socketPath` always accepts: a waiter may take
// its appearance as the word that the listener is ready.
int listenAt(const std::filesystem::path& socketPath, std::string* problem) {
    std::filesystem::path bound = socketPath;
    // The temporary name is in the same folder, since a rename replaces its target in one step
    // only within one file system.
    bound += ".new";
    sockaddr_un addr;
    if (!fillAddress(bound, addr, nullptr)) bound = socketPath;  // too long a name: bound in place
    // Fills `addr` again for the name finally chosen; if that one is too long as well, the reason
    // is reported here.
    int fd = streamSocketFor(bound, addr, problem);
    if (fd < 0) return -1;
    // Only the name bound now is cleared: the rename below takes the place of
    // a socket left at `socketPath` in one step, with no moment without one.
    ::unlink(bound.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        if (problem) *problem = "cannot listen at " + socketPath.string() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    ::chmod(bound.c_str(), 0600);
    if (bound != socketPath && ::rename(bound.c_str(), socketPath.c_str()) != 0) {
        if (problem) *problem = "cannot listen at " + socketPath.string() + ": " + std::strerror(errno);
        ::unlink(bound.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const std::filesystem::path& socketPath, std::string* problem) {
    sockaddr_un addr;
    int fd = streamSocketFor(socketPath, addr, problem);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The text is built before the close, which could overwrite errno.
        if (problem) *problem = "cannot connect to " + socketPath.string() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connection failures and bad replies come back as the object error() makes, so a caller can look
// at "ok" straight away, as killall does. `timeout` limits the wait for the reply and starts once
// the request is sent.
Json call(const std::filesystem::path& socketPath, const Json& request, std::chrono::milliseconds timeout) {
    std::string problem;
    int fd = connectTo(socketPath, &problem);
    if (fd < 0) return error(problem);
    Json answer;
    std::string payload = request.dump();
    if (!writeFrame(fd, payload)) {
        // writeFrame says only that it failed, so the size is compared again to choose the
        // message.
        answer = error(payload.size() > kMaxMessageBytes ? "request too large" : "cannot send request");
    } else {
        std::string reply;
        switch (readFrame(fd, reply, timeout)) {
        case ReadStatus::ok:
            answer = Json::parse(reply, nullptr, false);
            // Valid JSON that is not an object, such as a bare 3, is refused too, because callers
            // look up members by name.
            if (answer.is_discarded() || !answer.is_object()) answer = error("malformed answer");
            break;
        case ReadStatus::timeout: answer = error("no answer in time"); break;
        case ReadStatus::closed: answer = error("process closed the connection"); break;
        case ReadStatus::oversized: answer = error("answer too large"); break;
        case ReadStatus::failed: answer = error("connection failed"); break;
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace device::wire
