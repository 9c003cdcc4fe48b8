#include "ControlServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "EventLoop.h"
#include "device/Wire.h"

using namespace std::chrono_literals;
namespace wire = device::wire;

namespace host {

void ControlServer::on(const std::string& command, Handler handler) { handlers_[command] = std::move(handler); }
bool ControlServer::has(const std::string& command) const { return handlers_.count(command) != 0; }

bool ControlServer::listen(const std::string& socketPath, std::string* problem) {
    listenFd_ = wire::listenAt(socketPath, problem);
    if (listenFd_ < 0) return false;
    path_ = socketPath;
    listenToken_ = loop::addReadable(listenFd_, [this] { accept(); });
    return true;
}

void ControlServer::close() {
    while (!connections_.empty()) drop(connections_.begin()->first);
    if (listenFd_ >= 0) {
        loop::remove(listenToken_);
        ::close(listenFd_);
    }
    if (!path_.empty()) ::unlink(path_.c_str());
    listenFd_ = -1;
}

void ControlServer::accept() {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (connections_.size() >= kMaxConnections) {
        ::close(fd);
        return;
    }
    // The socket's send buffer is each connection's bounded output buffer: room
    // for several answers of the largest size, which a client that reads its
    // answers never fills.
    int bytes = kOutputBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    connections_[fd].token = loop::addReadable(fd, [this, fd] { receive(fd); });
    // A client sends its request right after connecting: it is usually here
    // already, and is answered now rather than one more turn of the loop later.
    receive(fd);
}

void ControlServer::drop(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    loop::remove(it->second.token);
    connections_.erase(it);
    ::close(fd);
}

bool ControlServer::answer(int fd, const Json& reply) {
    std::string text = wire::encode(reply);
    if (text.size() > wire::kMaxMessageBytes)
        text = wire::encode(
            wire::error("answer too large (limit " + std::to_string(wire::kMaxMessageBytes) + " bytes)"));
    // Never waits: the run loop serves every client and the app itself. An
    // answer that does not fit is a client that stopped reading (its buffer
    // holds several answers already); it is dropped, the others go on.
    const std::uint32_t n = static_cast<std::uint32_t>(text.size());
    const char header[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                            static_cast<char>(n)};
    iovec parts[2] = {{const_cast<char*>(header), 4}, {text.data(), text.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t sent;
    do sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(4 + text.size());
}

// Reads what the peer has sent so far, without waiting for more: a slow or
// stalled peer never holds up the app, it only keeps its own half frame.
void ControlServer::receive(int fd) {
    char chunk[16384];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) return drop(fd);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return drop(fd);
        }
        auto& c = connections_[fd];
        std::size_t start = 0;
        if (c.discarding > 0) {
            start = std::min<std::size_t>(c.discarding, static_cast<std::size_t>(n));
            c.discarding -= start;
        }
        c.buffer.append(chunk + start, static_cast<std::size_t>(n) - start);
        // Whole frames, one request and one answer each.
        while (c.discarding == 0 && c.buffer.size() >= 4) {
            const auto* h = reinterpret_cast<const unsigned char*>(c.buffer.data());
            const std::size_t length = (std::size_t(h[0]) << 24) | (std::size_t(h[1]) << 16) |
                                       (std::size_t(h[2]) << 8) | std::size_t(h[3]);
            if (length > wire::kMaxMessageBytes) {
                const std::size_t have = c.buffer.size() - 4;
                c.discarding = length > have ? length - have : 0;
                c.buffer.erase(0, std::min(c.buffer.size(), 4 + length));
                if (!answer(fd, wire::error("message too large (limit " + std::to_string(wire::kMaxMessageBytes) +
                                            " bytes)")))
                    return drop(fd);
                continue;
            }
            if (c.buffer.size() < 4 + length) break;
            // Read where it arrived: the request is parsed before anything can touch the buffer again.
            Json reply;
            auto request = wire::parseRequest(std::string_view(c.buffer).substr(4, length), reply);
            c.buffer.erase(0, 4 + length);
            if (request) reply = dispatch(*request);
            // The handler may have run the loop, which may have dropped this connection.
            if (!connections_.count(fd)) return;
            const bool sent = answer(fd, reply);
            runAfterAnswer();
            if (!sent) return drop(fd);
            // What ran after the answer may have run the loop too.
            if (!connections_.count(fd)) return;
        }
        // Less than asked for: the socket held no more then. What comes later
        // makes it readable again, and the loop calls back.
        if (static_cast<std::size_t>(n) < sizeof chunk) break;
    }
}

void ControlServer::runAfterAnswer() {
    if (!afterAnswer_) return;
    try {
        afterAnswer_();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wendlow-apphost: after an answer: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "wendlow-apphost: after an answer: failed\n");
    }
}

Json ControlServer::dispatch(const Json& request) {
    // The name as the request holds it, without a copy.
    static const std::string kNoName;
    const auto named = request.find("cmd");
    const bool hasName = named != request.end() && named->is_string();
    const std::string& cmd = hasName ? named->get_ref<const std::string&>() : kNoName;
    auto it = handlers_.find(cmd);
    if (it == handlers_.end()) return wire::error("unknown command \"" + cmd + "\"");
    try {
        Json answer = around_ ? around_([&] { return it->second(request); }) : it->second(request);
        if (!answer.is_object()) answer = Json{{"value", answer}};
        answer.emplace("ok", true);  // unless the handler said
        return answer;
    } catch (const Json::exception& e) {
        return wire::error(std::string("bad argument: ") + e.what());
    } catch (const std::exception& e) {
        // objc::Exception included: a failed send in a request is the request's failure, not the app's.
        return wire::error(e.what());
    } catch (...) {
        return wire::error("the request failed");
    }
}

}  // namespace host
