/*
 * Copies the variables that are not replaced, appends the added ones, then builds the
 * null-terminated pointer array over them.
 */
#include "ChildEnvironment.h"

extern char** environ;

namespace device {

ChildEnvironment::ChildEnvironment(std::initializer_list<std::string_view> replaced, std::vector<std::string> added) {
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool left = false;
        for (std::string_view name : replaced)
            left = left || (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=');
        if (!left) entries_.emplace_back(entry);
    }
    for (auto& entry : added) entries_.push_back(std::move(entry));
    // Pointers are taken only once entries_ is complete, because a growing vector moves its
    // strings and would leave them dangling.
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

}  // namespace device
