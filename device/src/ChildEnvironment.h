// The environment a started process is given: this process's variables, less
// those the starter sets itself, then the starter's. Made in full before the
// child is started, so a child of fork() allocates nothing before it execs.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace device {

class ChildEnvironment {
public:
    // `replaced` names variables ("WENDLOW_DEVICE_ROOT") left out of the copy;
    // `added` are whole entries ("NAME=value"), put after it.
    ChildEnvironment(std::initializer_list<std::string_view> replaced, std::vector<std::string> added);
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // The entries, ending in null, as execve and posix_spawn take them; valid while this lives.
    char** pointers() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace device
