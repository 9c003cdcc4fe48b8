// wendlow-supervisor: the supervisor of one device folder as a background
// process, so the device's processes outlive the command that started them
// (`wendlow-sim --device DIR ...` run after run). It ends on "shutdown".
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Supervisor.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wendlow-supervisor DEVICE_FOLDER APPHOST_BINARY\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    device::Supervisor supervisor(argv[1], argv[2]);
    supervisor.serveForever();
    return 0;
}
