// Selectors: interned names. A selector is the address of its interned name,
// so two selectors are equal exactly when their names are.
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

}  // namespace

extern "C" {

SEL sel_registerName(const char* name) {
    if (!name) return nullptr;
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

SEL sel_getUid(const char* name) { return sel_registerName(name); }

const char* sel_getName(SEL sel) { return sel ? reinterpret_cast<const char*>(sel) : "<null selector>"; }

BOOL sel_isEqual(SEL a, SEL b) { return a == b; }

}  // extern "C"
