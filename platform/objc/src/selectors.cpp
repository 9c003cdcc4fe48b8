// Selectors: interned names. A selector is the address of its interned name,
// so two selectors are equal exactly when their names are.
#include <cstdint>
#include <cstring>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal.h"

namespace {

struct SelectorTable {
    std::shared_mutex lock;
    std::unordered_map<std::string_view, std::unique_ptr<char[]>> names;
};

SelectorTable& selectors() {
    static SelectorTable* t = new SelectorTable;  // selectors outlive every object
    return *t;
}

// Most names arrive as the same string literal again and again (every
// send<R>(x, "name")). Each thread remembers the selector last found for a
// name's address; the contents are compared too, because a buffer at that
// address may hold another name by now.
struct RecentName {
    const char* text;
    SEL sel;
};
constexpr std::size_t kRecentNames = 256;
thread_local RecentName recentNames[kRecentNames];

RecentName& recentSlot(const char* name) {
    auto bits = reinterpret_cast<std::uintptr_t>(name);
    return recentNames[(bits ^ (bits >> 9)) & (kRecentNames - 1)];
}

SEL intern(const char* name);

}  // namespace

extern "C" {

SEL sel_registerName(const char* name) {
    if (!name) return nullptr;
    RecentName& recent = recentSlot(name);
    if (recent.text == name && std::strcmp(name, reinterpret_cast<const char*>(recent.sel)) == 0) return recent.sel;
    SEL sel = intern(name);
    recent = {name, sel};
    return sel;
}

SEL sel_getUid(const char* name) { return sel_registerName(name); }

const char* sel_getName(SEL sel) { return sel ? reinterpret_cast<const char*>(sel) : "<null selector>"; }

BOOL sel_isEqual(SEL a, SEL b) { return a == b; }

}  // extern "C"

namespace {

SEL intern(const char* name) {
    auto& t = selectors();
    std::string_view key(name);
    {
        std::shared_lock read(t.lock);
        auto it = t.names.find(key);
        if (it != t.names.end()) return reinterpret_cast<SEL>(it->second.get());
    }
    std::unique_lock write(t.lock);
    auto it = t.names.find(key);
    if (it != t.names.end()) return reinterpret_cast<SEL>(it->second.get());
    auto copy = std::make_unique<char[]>(key.size() + 1);
    key.copy(copy.get(), key.size());
    copy[key.size()] = '\0';
    SEL sel = reinterpret_cast<SEL>(copy.get());
    t.names.emplace(std::string_view(copy.get(), key.size()), std::move(copy));
    return sel;
}

}  // namespace
