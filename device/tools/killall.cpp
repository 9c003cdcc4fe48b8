// The device's killall, at /var/jb/usr/bin/killall as the rootless bootstrap
// has it. On the phone it ends processes by name, and ending backboardd makes
// the system restart its user interface; here both go
// through the device's supervisor, which owns the processes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/Wire.h"

int main(int argc, char** argv) {
    const char* root = std::getenv("WENDLOW_DEVICE_ROOT");
    if (!root || !*root) {
        std::fprintf(stderr, "killall: not running on a device (WENDLOW_DEVICE_ROOT is unset)\n");
        return 2;
    }
    int first = 1;
    while (first < argc && argv[first][0] == '-') ++first;  // signal options: every end is a plain one here
    if (first >= argc) {
        std::fprintf(stderr, "usage: killall [-signal] name ...\n");
        return 2;
    }
    const std::string socket = std::string(root) + "/var/run/wendlow/supervisor.sock";
    int status = 0;
    for (int i = first; i < argc; ++i) {
        auto answer = device::wire::call(socket, {{"cmd", "killall"}, {"name", argv[i]}});
        if (!answer.value("ok", false)) {
            std::fprintf(stderr, "killall: %s\n", answer.value("error", "failed").c_str());
            status = 1;
        }
    }
    return status;
}
