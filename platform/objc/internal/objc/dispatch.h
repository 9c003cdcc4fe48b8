// The dispatch machinery that objc_msgSend reads without taking a lock: the
// method record and the per-class cache in front of the method lists. Only
// the runtime writes them (under its lock); objc_msgSend.x86_64.S and
// cachedMethod() below read them, and both must agree on the layout pinned
// here.
//
// How lock-free readers stay safe:
// - A cache slot holds one word: the address of a method record, or of the
//   shared empty record (selector null) when the slot is unused, so that a
//   probe never tests the slot before reading the record. Method records
//   are never freed, and a record's selector never changes, so a reader
//   that loads a slot can always read the record it points at and check
//   that the record is for its selector. Whatever it finds was true of the
//   class at some moment during the send.
// - A record's implementation is read at every send, so replacing an
//   implementation needs no cache change at all.
// - Adding a method (which may hide an inherited one) clears the caches of
//   the class and its subclasses in place, slot by slot: a reader meets the
//   empty record, misses, and takes the slow path, which fills the cache again.
// - Only growth replaces a cache; the old table is kept (its slots stay
//   valid records) and its memory is bounded by the new table's, since a
//   cache that was cleared refills to the same size rather than growing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "objc/object.h"
#include "objc/runtime.h"

// A method record. Selectors nobody implements get a record too (owner
// null, implementation raising), so that the cache can remember them.
struct objc_method {
    SEL name = nullptr;             // offset 0: never changes
    std::atomic<IMP> imp{nullptr};  // offset 8: read by every send
    Class owner = nullptr;          // offset 16: null for an unimplemented selector
    std::string types;              // normalised: no frame offsets, qualifiers or class names
};

namespace objc::detail {

// The record every unused slot holds: selector null, no class, an
// implementation that raises "unrecognized selector" (reached only by a send
// of the null selector, which matches it).
Method emptySlot();

// A cache: this header, then `mask + 1` home slots, as many overflow slots
// and one slot that always stays empty. A selector's probe starts at its home
// slot and moves towards the end without wrapping around, so the empty slot
// at the end stops every probe.
struct MethodCache {
    std::size_t mask;      // home slots - 1; the home slot count is a power of two
    std::size_t occupied;  // written under the runtime lock only
    std::atomic<Method>* slots() { return reinterpret_cast<std::atomic<Method>*>(this + 1); }
    const std::atomic<Method>* slots() const { return reinterpret_cast<const std::atomic<Method>*>(this + 1); }
    std::size_t homeSlots() const { return mask + 1; }
    std::size_t allSlots() const { return 2 * homeSlots() + 1; }
};
static_assert(sizeof(MethodCache) == 16, "objc_msgSend finds the slots 16 bytes into a cache");

// The first things after a class's object header are its cache (offset 24,
// never null: a class without one has the shared empty cache) and, for
// objc_msgSend, a copy of that cache's mask (offset 32), so that a send
// reads both from the class at once instead of one after the other.
// Publishing a cache writes the cache, then the mask; a send reads the
// mask, then the cache. x86-64 keeps both orders, so a send may pair a
// smaller mask with a larger table (a probe that starts low, and misses at
// worst) but never a mask larger than its table.
struct ClassHeader : objc_object {
    std::atomic<MethodCache*> cache{nullptr};
    std::atomic<std::size_t> cacheMask{0};
};

// The home slot of `sel`: bits 32 and up of the selector times an odd
// constant (objc_msgSend computes it with one imul and a shift).
constexpr std::uint64_t kCacheHashMultiplier = 0xffffffff9e3779b1u;  // imul's immediate, sign-extended
inline std::size_t homeSlot(SEL sel, std::size_t mask) {
    return static_cast<std::size_t>((reinterpret_cast<std::uint64_t>(sel) * kCacheHashMultiplier) >> 32) & mask;
}

// The method record the cache holds for (cls, sel), the record of an
// unimplemented selector included; null on a miss. The probe objc_msgSend makes.
inline Method cachedRecord(Class cls, SEL sel) {
    const auto* header = reinterpret_cast<const ClassHeader*>(cls);
    std::size_t mask = header->cacheMask.load(std::memory_order_acquire);
    const MethodCache* cache = header->cache.load(std::memory_order_acquire);
    for (const std::atomic<Method>* slot = cache->slots() + homeSlot(sel, mask);; ++slot) {
        Method m = slot->load(std::memory_order_acquire);
        if (!m->name) return nullptr;  // the empty record
        if (m->name == sel) return m;
    }
}

}  // namespace objc::detail
