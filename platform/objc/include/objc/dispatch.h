// The parts of the dispatch machinery that a message send reads inline: a
// method record and the per-class cache in front of the method lists. Only
// the runtime writes them; message.h probes them without taking a lock.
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
    // The last call-site encoding that was found to match `types`. Call-site
    // encodings have static storage, so comparing addresses is enough.
    std::atomic<const char*> verifiedEncoding{nullptr};
    std::string types;  // normalised: no frame offsets, qualifiers or class names
};

namespace objc::detail {

// Entries are only ever added to a published cache (method first, then the
// selector); anything else publishes a new cache.
// The implementation is copied into the entry so that a send reaches it in
// one load less; replacing an implementation therefore invalidates caches.
struct CacheEntry {
    std::atomic<SEL> sel;
    std::atomic<Method> method;  // null: the selector is known to be unimplemented
    std::atomic<IMP> imp;
};

struct MethodCache {
    std::uint64_t generation;
    std::size_t mask;
    std::size_t occupied;  // written under the runtime lock only
    CacheEntry* entries() { return reinterpret_cast<CacheEntry*>(this + 1); }
    const CacheEntry* entries() const { return reinterpret_cast<const CacheEntry*>(this + 1); }
};

// The first thing after a class's object header is its cache.
struct ClassHeader : objc_object {
    std::atomic<MethodCache*> cache{nullptr};
};

// Bumped whenever a method is added anywhere; a cache of another generation is stale.
extern std::atomic<std::uint64_t> methodGeneration;

inline std::size_t cacheSlot(SEL sel, std::size_t mask) {
    auto bits = reinterpret_cast<std::uintptr_t>(sel);
    return static_cast<std::size_t>((bits >> 4) ^ (bits >> 12)) & mask;
}

// The cache entry for (cls, sel), or null on a miss or a stale cache. The
// entry's method is null for a selector known to be unimplemented.
inline const CacheEntry* cachedEntry(Class cls, SEL sel) {
    if (!cls) return nullptr;
    const MethodCache* cache = reinterpret_cast<const ClassHeader*>(cls)->cache.load(std::memory_order_acquire);
    if (!cache || cache->generation != methodGeneration.load(std::memory_order_acquire)) return nullptr;
    const CacheEntry* entries = cache->entries();
    for (std::size_t i = cacheSlot(sel, cache->mask);; i = (i + 1) & cache->mask) {
        SEL found = entries[i].sel.load(std::memory_order_acquire);
        if (found == sel) return &entries[i];
        if (!found) return nullptr;
    }
}

inline Method cachedMethod(Class cls, SEL sel) {
    const CacheEntry* entry = cachedEntry(cls, sel);
    return entry ? entry->method.load(std::memory_order_relaxed) : nullptr;
}

}  // namespace objc::detail
