// wendlow-apphost: the one program behind every process of the simulated
// device. What it becomes (SpringBoard, the Settings app, a sample app, a
// service) follows from the launch path it was started with, as on the phone.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "AppHost.h"
#include "ControlServer.h"
#include "EventLoop.h"
#include "Foundation/Foundation.h"
#include "Identity.h"
#include "Inspect.h"
#include "Screens.h"
#include "SettingsHost.h"
#include "UIKit/UIKit.h"
#include "substrate/loader.h"

namespace fs = std::filesystem;
using nlohmann::json;

int main(int argc, char** argv) {
    (void)argc;
    std::signal(SIGPIPE, SIG_IGN);
    host::AppHost app;
    try {
        app.identity = host::identify(argv[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wendlow-apphost: %s\n", e.what());
        return 2;
    }
    const host::Identity& me = app.identity;
    device::setRoot(me.deviceFolder);
    uikit::setLayoutDirection(me.layoutDirection);

    // Tweaks come in before the application exists, as the injection platform
    // does it on the phone: their constructors see a process that has not
    // shown anything yet.
    {
        objc::AutoreleasePool pool;
        MSLoadTweaks();
    }

    host::ControlServer server;
    try {
        objc::AutoreleasePool pool;
        uikit::sharedApplication();
        host::registerScreenClasses();
        host::setScreens(me.screens);
        if (me.kind == "settings") {
            host::startSettings(app);
            host::addSettingsRequests(app, server);
        } else {
            app.startApp();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wendlow-apphost %s: cannot start: %s\n", me.launchPath.c_str(), e.what());
        return 4;
    }

    server.on("hello", [&](const json&) {
        return json{{"name", me.name},         {"executable", me.executable}, {"bundleId", me.bundleId},
                    {"pid", ::getpid()},        {"launchPath", me.launchPath}, {"kind", me.kind},
                    {"layoutDirection", uikit::layoutDirection()}};
    });
    server.on("startup", [](const json&) { return host::startupReport(); });
    // Waits, running the loop, until a bound variable of the tweak holds a value:
    // how a driver sees a settings change arrive without polling.
    server.on("wait-state", [](const json& r) {
        const std::string key = r.value("key", "");
        const json want = r.value("value", json());
        const auto timeout = std::chrono::milliseconds(r.value("timeout", 5000));
        void* address = host::tweakVariable(key.c_str());
        if (!address) throw std::runtime_error("the tweak has no state variable \"" + key + "\"");
        auto current = [&]() -> json {
            if (key == "hapticFeedbackStrength") return *static_cast<NSInteger*>(address);
            return *static_cast<bool*>(address);
        };
        const auto start = std::chrono::steady_clock::now();
        bool reached = host::loop::runUntil([&] { return current() == want; }, timeout);
        const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        json answer{{"ok", reached}, {"value", current()}, {"waitedMs", waited}};
        if (!reached) answer["error"] = "the value did not arrive in time";
        return answer;
    });
    server.on("quit", [&](const json&) {
        host::loop::post([] { host::loop::stop(); });
        return json{{"quitting", true}};
    });
    app.addRequests(server);
    // Each request runs like an event of the app: in its own pool, followed by a layout pass.
    server.setAround([&app](const std::function<json()>& work) {
        objc::AutoreleasePool pool;
        json answer = work();
        app.layout();
        return answer;
    });

    std::string problem;
    const fs::path socket = me.deviceFolder / "var/run/wendlow" / (std::to_string(::getpid()) + ".sock");
    if (!server.listen(socket.string(), &problem)) {
        std::fprintf(stderr, "wendlow-apphost: %s\n", problem.c_str());
        return 3;
    }
    host::loop::run();
    server.close();
    return 0;
}
