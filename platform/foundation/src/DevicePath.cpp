// Device paths: the phone's "/" is a folder on the host, given to the process
// in WENDLOW_DEVICE_ROOT. Every path is first resolved lexically (".." never
// climbs above the device's "/"), then through the links that exist on the
// host; the result must still lie inside the device folder. Links that point
// at absolute device paths therefore do not work: make them relative.
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace fs = std::filesystem;

namespace device {

namespace {

struct RootState {
    std::mutex lock;
    bool initialised = false;
    fs::path root;
};

RootState& state() {
    static RootState* s = new RootState;  // used by logging until the very end of the process
    return *s;
}

fs::path canonicalFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) return folder;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : resolved).lexically_normal();
}

bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

const fs::path& root() {
    RootState& s = state();
    std::lock_guard guard(s.lock);
    if (!s.initialised) {
        s.initialised = true;
        const char* env = std::getenv("WENDLOW_DEVICE_ROOT");
        if (env && *env) s.root = canonicalFolder(env);
    }
    return s.root;
}

void setRoot(const fs::path& folder) {
    RootState& s = state();
    std::lock_guard guard(s.lock);
    s.initialised = true;
    s.root = folder.empty() ? fs::path() : canonicalFolder(folder);
    // Processes started from here (NSTask) find the same device.
    if (s.root.empty()) ::unsetenv("WENDLOW_DEVICE_ROOT");
    else ::setenv("WENDLOW_DEVICE_ROOT", s.root.c_str(), 1);
}

std::optional<fs::path> hostPath(std::string_view devicePath, std::string* error) {
    auto fail = [&](std::string reason) -> std::optional<fs::path> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    const fs::path folder = root();
    if (folder.empty()) return fail("no device folder: set WENDLOW_DEVICE_ROOT");
    if (devicePath.empty() || devicePath.front() != '/') {
        return fail("not an absolute device path: \"" + std::string(devicePath) + "\"");
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= devicePath.size()) {
        std::size_t slash = devicePath.find('/', start);
        std::string_view part = devicePath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") {
            if (parts.empty()) return fail("device path leaves the device folder: \"" + std::string(devicePath) + "\"");
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    fs::path joined = folder;
    for (auto part : parts) joined /= fs::path(std::string(part));
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(joined, ec);
    if (ec) return fail("cannot resolve device path \"" + std::string(devicePath) + "\": " + ec.message());
    resolved = resolved.lexically_normal();
    if (!inside(resolved, folder)) {
        return fail("device path leads out of the device folder through a link: \"" + std::string(devicePath) + "\"");
    }
    return resolved;
}

std::optional<std::string> devicePath(const fs::path& host) {
    const fs::path folder = root();
    if (folder.empty()) return std::nullopt;
    fs::path resolved = canonicalFolder(host);
    if (!inside(resolved, folder)) return std::nullopt;
    fs::path relative = resolved.lexically_relative(folder);
    std::string out = "/";
    if (relative != ".") out += relative.generic_string();
    return out;
}

}  // namespace device

namespace ns::detail {

std::optional<fs::path> fileOperationPath(std::string_view devicePath, const char* operation) {
    std::string error;
    auto host = device::hostPath(devicePath, &error);
    if (!host) logf("%s refused: %s", operation, error.c_str());
    return host;
}

}  // namespace ns::detail
