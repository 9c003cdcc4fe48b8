// Preference domains, shared by every process of the device.
//
// A domain is its plist file (by default "/var/jb/var/mobile/Library/
// Preferences/<domain>.plist"). Writes take an exclusive lock on the domain,
// read the file afresh, apply the change and write it whole and atomically,
// so two processes writing at once lose nothing. Reads use a cached copy
// that is refreshed whenever the file changed since it was read. A file that
// cannot be parsed reads as an empty domain and is kept aside (renamed to
// "<file>.corrupt-<time>") before the first write replaces it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Foundation/StandInExport.h"
#include "objc/message.h"

namespace ns FOUNDATION_STANDIN_EXPORT {

class PreferenceDomain {
public:
    static PreferenceDomain& named(std::string_view domain);  // one per domain and process

    const std::string& name() const;
    const std::string& devicePath() const;

    // Values are objects; reads give autoreleased copies-by-reference of the stored values.
    id object(std::string_view key);
    id snapshot();  // an autoreleased NSDictionary of every key and value
    // How snapshotIfNewer looks at the file first: not at all (right after
    // this process's own write), one look at it, or, when a change of it was
    // announced, by opening it at once (a look would only find it changed).
    // The contents come out the same every way; only what it costs differs.
    enum class Look { none, file, announced };
    // The snapshot only when the contents moved on since `generation` (which
    // then becomes the current one); nil when they did not.
    id snapshotIfNewer(std::uint64_t& generation, Look look = Look::file);
    void setObject(std::string_view key, id value);  // nil removes
    void remove(std::string_view key);

    // True when the file changed since the last read (and reloads it).
    bool refresh();
    // Increases whenever this process sees new contents: its own write, a
    // reload of a file that changed (even to equal values), or a change kept
    // in this process alone.
    std::uint64_t generation() const;

    struct Impl;

private:
    explicit PreferenceDomain(std::string name);
    Impl* impl_;
};

}  // namespace ns
