// Bytes from a client on a device socket: frames read and requests parsed.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SameMessage.h"
#include "device/Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    // Inputs are small (libFuzzer's length limit), so they fit the socket's buffer at once.
    if (size > 0 && ::write(fds[1], data, size) != static_cast<ssize_t>(size)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    ::shutdown(fds[1], SHUT_WR);
    for (int frames = 0; frames < 64; ++frames) {
        std::string payload;
        // Everything is in the socket and its far end is shut, so the limit is never waited for.
        auto status = device::wire::readFrame(fds[0], payload, std::chrono::milliseconds(1000));
        if (status == device::wire::ReadStatus::oversized) continue;
        if (status != device::wire::ReadStatus::ok) break;
        device::wire::Json error;
        (void)device::wire::parseRequest(payload, error);
        // The direct reading of flat messages agrees with parse() on every payload.
        const device::wire::Json direct = device::wire::decode(payload);
        const device::wire::Json parsed = device::wire::Json::parse(payload, nullptr, false);
        if (!testing_support::sameMessage(direct, parsed)) std::abort();
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
