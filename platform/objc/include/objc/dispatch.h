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

// Entries are only ever added to a published cache (everything else first,
// the selector last); anything else publishes a new cache. 32 bytes, so a
// probe is a shift and an add.
struct CacheEntry {
    std::atomic<SEL> sel;
    std::atomic<IMP> imp;
    // A call-site encoding known to match the method; null: check first.
    std::atomic<const char*> verifiedEncoding;
    std::atomic<Method> method;  // null: the selector is known to be unimplemented
};

// The runtime's view of a cache: this header, then the entries.
struct MethodCache {
    std::size_t mask;
    std::size_t occupied;  // written under the runtime lock only
    CacheEntry* entries() { return reinterpret_cast<CacheEntry*>(this + 1); }
    const CacheEntry* entries() const { return reinterpret_cast<const CacheEntry*>(this + 1); }
};

// A published cache in one word: the address of its entries in the low 48
// bits and its mask in the high 16, so that a send reads both with a single
// load and can never pair a cache with another cache's mask.
constexpr unsigned kCacheMaskShift = 48;
constexpr std::uintptr_t kCacheEntriesBits = (std::uintptr_t{1} << kCacheMaskShift) - 1;

// The first thing after a class's object header is its cache. It is never
// empty: a class without one has a shared empty cache, and making caches
// stale (a method added, an implementation replaced) puts that empty cache
// back in every class that had one.
struct ClassHeader : objc_object {
    std::atomic<std::uintptr_t> cacheBits{0};
};

inline std::size_t cacheSlot(SEL sel, std::size_t mask) {
    auto bits = reinterpret_cast<std::uintptr_t>(sel);
    return static_cast<std::size_t>((bits >> 4) ^ (bits >> 12)) & mask;
}

// The cache entry for (cls, sel), or null on a miss.
inline const CacheEntry* cachedEntry(Class cls, SEL sel) {
    std::uintptr_t bits = reinterpret_cast<const ClassHeader*>(cls)->cacheBits.load(std::memory_order_acquire);
    const auto* entries = reinterpret_cast<const CacheEntry*>(bits & kCacheEntriesBits);
    std::size_t mask = bits >> kCacheMaskShift;
    for (std::size_t i = cacheSlot(sel, mask);; i = (i + 1) & mask) {
        SEL found = entries[i].sel.load(std::memory_order_acquire);
        if (found == sel) return &entries[i];
        if (!found) return nullptr;
    }
}

// The implementation for a send encoded `callEncoding`, when the cache
// already knows it and has seen this encoding match; null otherwise.
inline IMP cachedImp(Class cls, SEL sel, const char* callEncoding) {
    const CacheEntry* entry = cachedEntry(cls, sel);
    if (entry && entry->verifiedEncoding.load(std::memory_order_relaxed) == callEncoding) {
        return entry->imp.load(std::memory_order_relaxed);
    }
    return nullptr;
}

inline Method cachedMethod(Class cls, SEL sel) {
    const CacheEntry* entry = cls ? cachedEntry(cls, sel) : nullptr;
    return entry ? entry->method.load(std::memory_order_relaxed) : nullptr;
}

}  // namespace objc::detail
