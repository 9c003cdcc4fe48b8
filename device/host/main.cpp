// wendlow-apphost: the one program behind every process of the simulated
// device. What it becomes (SpringBoard, the Settings app, a sample app, a
// service) follows from the launch path it was started with, as on the phone.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "ControlServer.h"
#include "EventLoop.h"
#include "Identity.h"
#include "SystemLogReader.h"

namespace fs = std::filesystem;
using nlohmann::json;

int main(int argc, char** argv) {
    (void)argc;
    host::Identity me;
    try {
        me = host::identify(argv[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wendlow-apphost: %s\n", e.what());
        return 2;
    }
    host::ControlServer server;
    bool quitting = false;

    server.on("hello", [&](const json&) {
        return json{{"name", me.name},         {"executable", me.executable}, {"bundleId", me.bundleId},
                    {"pid", ::getpid()},        {"launchPath", me.launchPath}, {"kind", me.kind},
                    {"layoutDirection", me.layoutDirection}};
    });
    server.on("events", [&](const json& r) {
        json list = json::array();
        for (auto& e : device::readEvents(me.deviceFolder / "var/log/syslog", r.value("after", 0), ::getpid()))
            if (e.kind != "log" || r.value("all", false))
                list.push_back({{"sequence", e.sequence}, {"kind", e.kind}, {"text", e.text}});
        return json{{"events", list}};
    });
    server.on("quit", [&](const json&) {
        quitting = true;
        host::loop::post([] { host::loop::stop(); });
        return json{{"quitting", true}};
    });

    std::string problem;
    const fs::path socket = me.deviceFolder / "var/run/wendlow" / (std::to_string(::getpid()) + ".sock");
    if (!server.listen(socket.string(), &problem)) {
        std::fprintf(stderr, "wendlow-apphost: %s\n", problem.c_str());
        return 3;
    }
    host::loop::run();
    server.close();
    return quitting ? 0 : 0;
}
