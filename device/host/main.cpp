// wendlow-apphost: the one program behind every process of the simulated
// device. What it becomes (SpringBoard, the Settings app, a sample app, a
// service) follows from the launch path it was started with, as on the phone.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "AppHost.h"
#include "ControlServer.h"
#include "EventLoop.h"
#include "Foundation/Foundation.h"
#include "Identity.h"
#include "Inspect.h"
#include "Pictures.h"
#include "Readiness.h"
#include "Screens.h"
#include "SettingsHost.h"
#include "UIKit/UIKit.h"
#include "substrate/loader.h"

namespace fs = std::filesystem;
using nlohmann::json;

// The longest a driver may have one request wait for a value (ten minutes).
constexpr std::int64_t kMaxWaitMs = 600000;

int main(int argc, char** argv) {
    (void)argc;
    std::signal(SIGPIPE, SIG_IGN);
    // The supervisor waits on a pipe for the word that this process answers on
    // its socket; taken at once, so that nothing this process starts inherits it.
    const int readyPipe = device::readiness::take(device::readiness::kHostVariable);
    host::AppHost app;
    try {
        app.identity = host::identify(argv[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wendlow-apphost: %s\n", e.what());
        return 2;
    }
    const host::Identity& me = app.identity;

    // Tweaks come in before the application exists, as the injection platform
    // does it on the phone: their constructors see a process that has not
    // shown anything yet, nor read its Info.plist.
    {
        objc::AutoreleasePool pool;
        MSLoadTweaks();
        host::readBundleInfo(app.identity);
    }
    uikit::setLayoutDirection(me.layoutDirection);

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
        // Read as 64 bits and bounded: a huge timeout must not wrap into none.
        const std::int64_t requested = r.value("timeout", std::int64_t{5000});
        if (requested < 0 || requested > kMaxWaitMs)
            throw std::runtime_error("\"timeout\" is a number of milliseconds from 0 to " + std::to_string(kMaxWaitMs));
        const auto timeout = std::chrono::milliseconds(requested);
        void* address = host::tweakVariable(key.c_str());
        if (!address) throw std::runtime_error("the tweak has no state variable \"" + key + "\"");
        auto current = [&]() -> json {
            if (key == "hapticFeedbackStrength") return *static_cast<NSInteger*>(address);
            return *static_cast<bool*>(address);
        };
        const auto start = std::chrono::steady_clock::now();
        bool reached = host::loop::runUntil([&] { return current() == want; }, timeout);
        const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        json answer = json::object();  // filled in place: the answer of every wait a test or a benchmark makes
        answer["ok"] = reached;
        answer["value"] = current();
        answer["waitedMs"] = waited;
        if (!reached) answer["error"] = "the value did not arrive in time";
        return answer;
    });
    server.on("quit", [&](const json&) {
        host::loop::post([] { host::loop::stop(); });
        return json{{"quitting", true}};
    });
    app.addRequests(server);
    host::addPictureRequests(app, server);
    // Each request runs like an event of the app: in its own pool, followed by
    // a layout pass. The answer never depends on that pass, so it goes out first.
    server.setAround([](const std::function<json()>& work) {
        objc::AutoreleasePool pool;
        return work();
    });
    server.setAfterAnswer([&app] {
        objc::AutoreleasePool pool;
        app.layout();
    });

    std::string problem;
    const fs::path socket = me.deviceFolder / "var/run/wendlow" / (std::to_string(::getpid()) + ".sock");
    if (!server.listen(socket.string(), &problem)) {
        std::fprintf(stderr, "wendlow-apphost: %s\n", problem.c_str());
        return 3;
    }
    // The supervisor holds the other end of this pipe and never lets a child
    // inherit it: end of file means the supervisor is gone, however it ended,
    // and an app host without its supervisor ends too (as apps do without launchd).
    if (const char* lifeline = std::getenv("WENDLOW_SUPERVISOR_LIFELINE")) {
        const int fd = std::atoi(lifeline);
        const std::string socketPath = socket.string();
        host::loop::addReadable(fd, [fd, socketPath] {
            char byte;
            if (::read(fd, &byte, 1) > 0) return;
            ::unlink(socketPath.c_str());
            ::_exit(0);
        });
    }
    device::readiness::tell(readyPipe);
    host::loop::run();
    server.close();
    return 0;
}
