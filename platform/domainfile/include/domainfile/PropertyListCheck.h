// A bounded look at property-list bytes before a parser sees them.
//
// libplist trusts its input: a binary list can make it assert (a key holding
// U+0000), recurse until the stack ends (objects nested 100,000 deep, or an
// object that holds itself), or spend seconds and gigabytes (a few shared
// objects referenced from everywhere expand into millions of nodes). Every
// reader of the system (preference domains, Info.plist files, `defaults`) asks
// this check first and treats a refused file exactly like a corrupt one.
//
// The check costs one pass over the bytes plus one walk of at most
// kMaxNodes nodes, so it answers in well under a second for any file the
// readers accept (at most kMaxFileBytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace domainfile {

// Deepest nesting of collections accepted (the root dictionary is depth 1).
constexpr int kMaxDepth = 256;
// Most values (collections, keys and leaves, counting a shared object at each
// place it is used) in one property list: 32,768 keys with their values, far
// beyond any preference domain. Every reader's cost grows with the values (the
// check, libplist's parse, the conversion to objects or JSON, each a few
// microseconds a value), and a binary list of a few hundred bytes whose
// objects share each other reaches this limit, so the limit is what keeps a
// launch on any file well under a second.
constexpr std::size_t kMaxNodes = std::size_t{1} << 16;
// Largest file read at all.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// True when `bytes` are a binary or XML property list that libplist can read
// without harm and that fits the limits above; otherwise false with the
// reason in *problem. Accepts dictionaries, arrays, strings, integers, reals,
// booleans, dates and data; refuses everything else.
bool checkPropertyList(std::string_view bytes, std::string* problem);

}  // namespace domainfile
