#include "ControlServer.h"

#include <sys/socket.h>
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
    tokens_[listenFd_] = loop::addReadable(listenFd_, [this] { accept(); });
    return true;
}

void ControlServer::close() {
    for (auto& [fd, token] : tokens_) {
        loop::remove(token);
        ::close(fd);
    }
    tokens_.clear();
    if (!path_.empty()) ::unlink(path_.c_str());
    listenFd_ = -1;
}

void ControlServer::accept() {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    tokens_[fd] = loop::addReadable(fd, [this, fd] { serve(fd); });
}

void ControlServer::serve(int fd) {
    std::string payload;
    // The peer has started a frame; a well-behaved one finishes it at once, and a
    // stalled one must not hold up the app for long.
    auto status = wire::readFrame(fd, payload, 2s);
    Json answer;
    switch (status) {
    case wire::ReadStatus::ok:
        if (auto request = wire::parseRequest(payload, answer)) answer = dispatch(*request);
        break;
    case wire::ReadStatus::oversized:
        answer = wire::error("message too large (limit " + std::to_string(wire::kMaxMessageBytes) + " bytes)");
        break;
    case wire::ReadStatus::timeout: answer = wire::error("incomplete message"); break;
    case wire::ReadStatus::closed:
    case wire::ReadStatus::failed: break;
    }
    bool keep = status == wire::ReadStatus::ok || status == wire::ReadStatus::oversized;
    if (!answer.is_null()) {
        std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (text.size() > wire::kMaxMessageBytes)
            text = wire::error("answer too large (limit " + std::to_string(wire::kMaxMessageBytes) + " bytes)").dump();
        if (!wire::writeFrame(fd, text)) keep = false;
    }
    if (!keep) {
        auto it = tokens_.find(fd);
        if (it != tokens_.end()) {
            loop::remove(it->second);
            tokens_.erase(it);
        }
        ::close(fd);
    }
}

Json ControlServer::dispatch(const Json& request) {
    const std::string cmd = request.value("cmd", "");
    auto it = handlers_.find(cmd);
    if (it == handlers_.end()) return wire::error("unknown command \"" + cmd + "\"");
    try {
        Json answer = around_ ? around_([&] { return it->second(request); }) : it->second(request);
        if (!answer.is_object()) answer = Json{{"value", answer}};
        if (!answer.contains("ok")) answer["ok"] = true;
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
