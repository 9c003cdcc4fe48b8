// The dispatch machinery that objc_msgSend reads without taking a lock: a
// method record and the per-class cache in front of the method lists. Only
// the runtime writes them; objc_msgSend.x86_64.S and cachedEntry() below read
// them, and both must agree on the layout pinned here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "objc/object.h"
#include "objc/runtime.h"

struct objc_method {
    SEL name = nullptr;
    std::atomic<IMP> imp{nullptr};
    std::string types;  // normalised: no frame offsets, qualifiers or class names
};

namespace objc::detail {

// One slot: 32 bytes, so the byte offset of slot i is i * 32. A slot is
// filled once (everything else first, the selector last, with release
// ordering) and never changed while its cache is published; making a cache
// stale publishes another cache instead.
struct CacheEntry {
    std::atomic<SEL> sel;
    std::atomic<IMP> imp;        // for an unimplemented selector: one that raises
    std::atomic<Method> method;  // null: the selector is known to be unimplemented
    void* unused;
};
static_assert(sizeof(CacheEntry) == 32, "objc_msgSend scales slot numbers by 32");

// A cache: this header, then the slots. The mask belongs to the table, so a
// reader that loaded the table's address can never pair it with another
// table's mask.
struct MethodCache {
    std::uintptr_t maskBytes;  // (slots - 1) * sizeof(CacheEntry); slots is a power of two
    std::size_t occupied;      // written under the runtime lock only
    CacheEntry* entries() { return reinterpret_cast<CacheEntry*>(this + 1); }
    const CacheEntry* entries() const { return reinterpret_cast<const CacheEntry*>(this + 1); }
    std::size_t slots() const { return maskBytes / sizeof(CacheEntry) + 1; }
};
static_assert(sizeof(MethodCache) == 16, "objc_msgSend finds the slots 16 bytes into a cache");

// The first thing after a class's object header is its cache (offset 24).
// It is never null: a class without one has a shared empty cache, and
// making caches stale puts that empty cache back.
struct ClassHeader : objc_object {
    std::atomic<MethodCache*> cache{nullptr};
};

// The byte offset of the first slot probed for `sel`: slot (sel >> 4) & (slots - 1).
inline std::uintptr_t cacheOffset(SEL sel, std::uintptr_t maskBytes) {
    return (reinterpret_cast<std::uintptr_t>(sel) << 1) & maskBytes;
}

inline const CacheEntry* slotAt(const MethodCache* cache, std::uintptr_t offset) {
    return reinterpret_cast<const CacheEntry*>(reinterpret_cast<const char*>(cache->entries()) + offset);
}

// The cache entry for (cls, sel), or null on a miss: the probe objc_msgSend makes.
inline const CacheEntry* cachedEntry(Class cls, SEL sel) {
    const MethodCache* cache = reinterpret_cast<const ClassHeader*>(cls)->cache.load(std::memory_order_acquire);
    for (std::uintptr_t offset = cacheOffset(sel, cache->maskBytes);;
         offset = (offset + sizeof(CacheEntry)) & cache->maskBytes) {
        const CacheEntry* entry = slotAt(cache, offset);
        SEL found = entry->sel.load(std::memory_order_acquire);
        if (found == sel) return entry;
        if (!found) return nullptr;
    }
}

}  // namespace objc::detail
