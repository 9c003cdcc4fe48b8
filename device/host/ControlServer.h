// The control socket of an app host: "/var/run/wendlow/<pid>.sock" on the
// device. Requests are read and answered on the process's run loop, between
// notifications and timers, so a request sees the app exactly as its own
// main thread does.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace host {

using Json = nlohmann::json;
using Handler = std::function<Json(const Json& request)>;

class ControlServer {
public:
    // Commands by name; an unknown one gets an error answer.
    void on(const std::string& command, Handler handler);
    bool has(const std::string& command) const;

    // Wraps every handler call (an autorelease pool).
    void setAround(std::function<Json(const std::function<Json()>&)> around) { around_ = std::move(around); }
    // Runs after each answer has gone out (a layout pass): what it does is
    // never part of an answer, and the next request finds it done.
    void setAfterAnswer(std::function<void()> after) { afterAnswer_ = std::move(after); }

    // Listens at the socket and registers it with the main run loop.
    bool listen(const std::string& socketPath, std::string* problem);
    void close();

    // Answers one request object; never throws.
    Json dispatch(const Json& request);

private:
    // Clients served at once; one past it is let go at once.
    static constexpr std::size_t kMaxConnections = 64;
    // Asked of the kernel for each connection's answers not yet read (it may give less, never under 4 answers' worth).
    static constexpr int kOutputBufferBytes = 512 * 1024;

    // What has arrived on one connection and is not a whole frame yet.
    struct Connection {
        int token = 0;
        std::string buffer;
        std::size_t discarding = 0;  // bytes left of an oversized frame being skipped
    };

    void accept();
    void receive(int fd);
    void drop(int fd);
    bool answer(int fd, const Json& reply);
    void runAfterAnswer();

    std::map<std::string, Handler> handlers_;
    std::function<Json(const std::function<Json()>&)> around_;
    std::function<void()> afterAnswer_;
    std::map<int, Connection> connections_;
    int listenToken_ = 0;
    int listenFd_ = -1;
    std::string path_;
};

}  // namespace host
