// What the stand-in runtime offers beyond the phone's API, for the platform,
// the device, the tools and the tests: the exception type it raises, the
// object layout, encoding helpers and diagnostics. Never reachable from the
// deliverables, whose include path has only the public folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "objc/object.h"
#include "objc/runtime.h"

namespace objc {

// Raised where the phone raises an Objective-C exception: unrecognised
// selectors, type mismatches in a checked send, misuse of the runtime.
// Exported with its type information, so that a library built with hidden
// visibility still catches what another one raised.
class OBJC_EXPORT Exception : public std::runtime_error {
public:
    Exception(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Compares two encodings as a checked send does (see objc/encoding.h).
OBJC_EXPORT bool encodingsMatch(const char* a, const char* b);

// The encoding without offsets, qualifiers and object class names, as the
// runtime keeps it: "v24@0:8@\"UIView\"16" is "v@:@". Malformed input is
// copied as far as it can be read; the result is cut to fit `buffer`.
OBJC_EXPORT std::string_view normalizedEncoding(const char* types, char* buffer, std::size_t size);

namespace detail {
// The failures of the checked calling layer, raised as objc::Exception
// (NSInvalidArgumentException). Deliverables, which cannot see this header,
// stop the process instead.
[[noreturn]] OBJC_EXPORT void raiseSendMismatch(id receiver, SEL sel, const char* methodTypes, const char* callTypes);
[[noreturn]] OBJC_EXPORT void raiseBlockMismatch(const char* blockSignature, const char* callSignature);
[[noreturn]] OBJC_EXPORT void raiseNotABlock(id object);
}  // namespace detail

}  // namespace objc

extern "C" {
// An object's reference count (UINTPTR_MAX for objects that are never freed,
// 0 for one in dealloc), for tests and diagnostics. The phone's runtime
// exports no such function, so it stays off the public surface.
OBJC_EXPORT std::uintptr_t objc_retainCount(id object);
// Live objects (blocks included), for leak checks in tests and in the device's own diagnostics.
OBJC_EXPORT std::int64_t objc_liveObjectCount(void);
// How many times the objc_msgSend family missed the cache and took its slow
// path: a cached send leaves it unchanged.
OBJC_EXPORT std::uint64_t objc_sendMissCount(void);
}
