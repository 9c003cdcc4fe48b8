/*
 * Keeps the feedback played in this process in a list and writes each item to the system log.
 * Recording finds out who played it, appends under a mutex, then logs; reading and clearing take
 * the same mutex. The list grows until it is cleared.
 */
#include "AudioToolbox/FeedbackRecorder.h"

#include <cerrno>
#include <mutex>

#include "Foundation/NSString.h"
#include "Foundation/SystemLog.h"
#include "objc/message.h"

namespace feedback {
namespace {

std::mutex gMutex;
// Built on first use, so feedback played from a load-time constructor still finds a list. Callers
// hold gMutex.
std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}

// Who played it: the app's bundle identifier when it has one, else the name
// the process runs under (system services and tools have no bundle).
std::string processIdentity() {
    objc::AutoreleasePool pool;
    id bundleClass = objc::cls("NSBundle");
    // NSBundle is looked up by name and probed first, so a process without that class falls
    // through to its process name.
    if (bundleClass && objc::respondsTo(bundleClass, "mainBundle")) {
        id bundle = objc::send<id>(bundleClass, "mainBundle");
        if (objc::respondsTo(bundle, "bundleIdentifier")) {
            std::string identifier = ns::text(objc::send<id>(bundle, "bundleIdentifier"));
            if (!identifier.empty()) return identifier;
        }
    }
    return program_invocation_short_name ? program_invocation_short_name : "";
}

}  // namespace

std::string impactStyleName(long style) {
    switch (style) {
    case 0: return "light";
    case 1: return "medium";
    case 2: return "heavy";
    default: return "style " + std::to_string(style);
    }
}

void record(Kind kind, long value) {
    Entry entry{kind, value, processIdentity()};
    {
        // Held for the append only; the identity lookup and the logging stay outside the lock.
        std::lock_guard lock(gMutex);
        entries().push_back(entry);
    }
    if (kind == Kind::Impact) {
        ns::systemLog("haptic: impact " + impactStyleName(value) + " (style " + std::to_string(value) + ")");
    } else {
        ns::systemLog("haptic: system sound " + std::to_string(value));
    }
}

std::vector<Entry> recorded() {
    std::lock_guard lock(gMutex);
    // Returns a copy, made before the lock is released.
    return entries();
}

void clear() {
    std::lock_guard lock(gMutex);
    entries().clear();
}

}  // namespace feedback
