// Selectors: interned names. A selector is the address of its interned name,
// so two selectors are equal exactly when their names are.
#include <atomic>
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
// send<R>(x, "name")). A table, slotted by the name's address, remembers the
// selector last found there. Any thread may overwrite a slot at any time; a
// selector read from it is used only when its own name equals the one asked
// for, and every selector stays valid for the life of the process, so a
// slot overwritten meanwhile costs a lookup, never a wrong answer.
constexpr std::size_t kRecentNames = 1024;
std::atomic<SEL> recentNames[kRecentNames];

std::atomic<SEL>& recentSlot(const char* name) {
    auto bits = reinterpret_cast<std::uintptr_t>(name);
    return recentNames[(bits ^ (bits >> 10)) & (kRecentNames - 1)];
}

SEL intern(const char* name);

}  // namespace

extern "C" {

SEL sel_registerName(const char* name) {
    if (!name) return nullptr;
    std::atomic<SEL>& recent = recentSlot(name);
    SEL sel = recent.load(std::memory_order_acquire);
    if (sel && std::strcmp(name, reinterpret_cast<const char*>(sel)) == 0) return sel;
    sel = intern(name);
    recent.store(sel, std::memory_order_release);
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
