// wendlow-supervisor: the supervisor of one device folder as a background
// process, so the device's processes outlive the command that started them
// (`wendlow-sim --device DIR ...` run after run). It ends on "shutdown".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Readiness.h"
#include "Supervisor.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: wendlow-supervisor DEVICE_FOLDER APPHOST_BINARY [OWNER_PID]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    const std::filesystem::path folder = argv[1];
    bool ownerGone = false;
    std::string problem;
    bool served = false;
    {
        device::Supervisor supervisor(folder, argv[2]);
        // A fresh device belongs to the program that booted it: when that
        // program ends without shutting it down (a crash, a kill), the device
        // goes with it instead of running on unseen.
        if (argc == 4) supervisor.watchOwner(std::atoi(argv[3]), &ownerGone);
        // The command that started this supervisor waits on a pipe for the word
        // that it listens.
        if (const int fd = device::readiness::take(device::readiness::kSupervisorVariable); fd >= 0)
            supervisor.tellWhenListening(fd);
        served = supervisor.serveForever(&problem);
    }
    if (!served) {
        std::fprintf(stderr, "wendlow-supervisor: %s\n", problem.c_str());
        return 1;
    }
    // The folder goes too when it was a fresh one that nobody asked to keep.
    std::ifstream in(folder / "var/run/wendlow/device.json");
    auto config = nlohmann::json::parse(in, nullptr, false);
    if (ownerGone && config.is_object() && config.value("temporary", false) && !config.value("keep", false)) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return 0;
}
