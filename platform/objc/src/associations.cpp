// Associated objects. Each object that has any keeps a small table of its own,
// reached from its header, so a read never touches a global structure and
// never writes memory: readers check a sequence number around their lookup
// (odd while a writer is at work) and retry if it moved.
//
// Blocks (closures, not the hashed blocks below) are the exception: their
// header is the block ABI's, so their associations are kept in a side table.
//
// The first few associations live in the table itself; past those, entries go
// to a hashed block (open addressing, linear probing, at most half full), so a
// holder with a thousand associations reads about as fast as one with one.
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace objc::detail {

namespace {

struct AssociationSlot {
    std::atomic<const void*> key;  // null: empty
    std::atomic<id> value;
    std::uintptr_t policy;  // read by writers only
};

// A power-of-two array of slots. Its size never changes: a table that needs
// more room makes a new block and publishes it.
struct AssociationBlock {
    std::size_t mask;  // capacity - 1
    unsigned shift;    // 64 - log2(capacity), for the multiplicative hash
    AssociationSlot* slots() { return reinterpret_cast<AssociationSlot*>(this + 1); }
    const AssociationSlot* slots() const { return reinterpret_cast<const AssociationSlot*>(this + 1); }
    std::size_t capacity() const { return mask + 1; }

    // Keys are addresses, often of neighbouring one-byte statics, so their low
    // bits say little: the top bits of a Fibonacci product spread them.
    std::size_t home(const void* key) const {
        return static_cast<std::size_t>((reinterpret_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift);
    }

    static AssociationBlock* make(unsigned log2Capacity) {
        std::size_t capacity = std::size_t{1} << log2Capacity;
        void* memory = ::operator new(sizeof(AssociationBlock) + capacity * sizeof(AssociationSlot));
        auto* block = ::new (memory) AssociationBlock{capacity - 1, 64 - log2Capacity};
        for (std::size_t i = 0; i < capacity; ++i) ::new (&block->slots()[i]) AssociationSlot{{nullptr}, {nullptr}, 0};
        return block;
    }
    static void destroy(AssociationBlock* block) { ::operator delete(block); }

    // The slot that holds `key`, or the empty one where its probe ends. The
    // block is never full, so the probe ends; the bound only guards readers
    // that race a writer (they retry anyway).
    std::size_t probe(const void* key) const {
        std::size_t i = home(key);
        for (std::size_t steps = 0; steps <= mask; ++steps, i = (i + 1) & mask) {
            const void* k = slots()[i].key.load(std::memory_order_relaxed);
            if (k == key || k == nullptr) return i;
        }
        return i;
    }
};

// What an entry held before a write.
struct Replaced {
    bool found;
    id value;
    std::uintptr_t policy;
};

}  // namespace

struct AssociationTable {
    // Most holders have a handful of associations: those live in the table
    // itself, one load away from the object, their keys side by side so a
    // read compares all of them at once; the rest go to the hashed block.
    // An unused inline key is null, and may sit between used ones.
    static constexpr std::size_t kInline = 4;
    static constexpr unsigned kFirstBlockLog2 = 3;

    std::atomic<std::uint64_t> sequence{0};
    std::atomic<const void*> inlineKeys[kInline];
    std::atomic<id> inlineValues[kInline];
    std::atomic<AssociationBlock*> overflow{nullptr};
    std::size_t overflowCount = 0;                // writers only
    std::uintptr_t inlinePolicies[kInline] = {};  // read by writers only
    std::atomic_flag writing = ATOMIC_FLAG_INIT;
    // Outgrown blocks stay until the holder dies: a reader may still probe one.
    // Capacities double, so these never add up to more than the current block.
    std::vector<AssociationBlock*> outgrown;

    AssociationTable() {
        for (std::size_t i = 0; i < kInline; ++i) {
            inlineKeys[i].store(nullptr, std::memory_order_relaxed);
            inlineValues[i].store(nullptr, std::memory_order_relaxed);
        }
    }
    ~AssociationTable() {
        if (AssociationBlock* b = overflow.load(std::memory_order_relaxed)) AssociationBlock::destroy(b);
        for (AssociationBlock* b : outgrown) AssociationBlock::destroy(b);
    }

    void beginWrite() {
        while (writing.test_and_set(std::memory_order_acquire)) {
        }
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void endWrite() {
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        writing.clear(std::memory_order_release);
    }

    // `key` is never null here.
    id read(const void* key) const {
        while (true) {
            std::uint64_t before = sequence.load(std::memory_order_acquire);
            if (before & 1) continue;
            id found = nullptr;
            std::size_t i = 0;
            while (i < kInline && inlineKeys[i].load(std::memory_order_relaxed) != key) ++i;
            if (i < kInline) {
                found = inlineValues[i].load(std::memory_order_relaxed);
            } else if (const AssociationBlock* b = overflow.load(std::memory_order_acquire)) {
                const AssociationSlot& slot = b->slots()[b->probe(key)];
                if (slot.key.load(std::memory_order_relaxed) == key) found = slot.value.load(std::memory_order_relaxed);
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before) return found;
        }
    }

    // Everything below: writers only, inside beginWrite/endWrite (or, for
    // forEach, once no one else can reach the table).

    template <class F>
    void forEach(F&& visit) {
        for (std::size_t i = 0; i < kInline; ++i) {
            if (inlineKeys[i].load(std::memory_order_relaxed)) {
                visit(inlineValues[i].load(std::memory_order_relaxed), inlinePolicies[i]);
            }
        }
        AssociationBlock* b = overflow.load(std::memory_order_relaxed);
        for (std::size_t i = 0; b && i < b->capacity(); ++i) {
            AssociationSlot& slot = b->slots()[i];
            if (slot.key.load(std::memory_order_relaxed)) visit(slot.value.load(std::memory_order_relaxed), slot.policy);
        }
    }

    static void move(AssociationSlot& to, AssociationSlot& from) {
        to.key.store(from.key.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.value.store(from.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
        to.policy = from.policy;
    }

    // Makes room for one more entry in the block: at most half full, so
    // probes stay short and always end at an empty slot.
    AssociationBlock* reserveOne() {
        AssociationBlock* b = overflow.load(std::memory_order_relaxed);
        if (b && 2 * (overflowCount + 1) <= b->capacity()) return b;
        unsigned log2 = kFirstBlockLog2;
        while ((std::size_t{1} << log2) < 4 * (overflowCount + 1)) ++log2;
        AssociationBlock* grown = AssociationBlock::make(log2);
        for (std::size_t i = 0; b && i < b->capacity(); ++i) {
            AssociationSlot& from = b->slots()[i];
            if (const void* key = from.key.load(std::memory_order_relaxed)) move(grown->slots()[grown->probe(key)], from);
        }
        if (b) outgrown.push_back(b);
        overflow.store(grown, std::memory_order_release);
        return grown;
    }

    // Empties slot `i` of the block and moves later entries of the same probe
    // run back, so no probe ever passes an empty slot before its key.
    void erase(AssociationBlock* b, std::size_t i) {
        AssociationSlot* slots = b->slots();
        for (std::size_t k = (i + 1) & b->mask;; k = (k + 1) & b->mask) {
            const void* key = slots[k].key.load(std::memory_order_relaxed);
            if (!key) break;
            std::size_t home = b->home(key);
            // The entry at k may fill the hole at i when i lies on its probe run, from home to k.
            if (((k - home) & b->mask) >= ((k - i) & b->mask)) {
                move(slots[i], slots[k]);
                i = k;
            }
        }
        slots[i].key.store(nullptr, std::memory_order_relaxed);
        slots[i].value.store(nullptr, std::memory_order_relaxed);
        slots[i].policy = 0;
        --overflowCount;
    }

    // Stores or (value null) removes the entry for `key`; gives back what was
    // there so the caller can release it outside the write.
    Replaced exchange(const void* key, id value, std::uintptr_t policy) {
        beginWrite();
        Replaced old{false, nullptr, OBJC_ASSOCIATION_ASSIGN};
        std::size_t i = 0;
        while (i < kInline && inlineKeys[i].load(std::memory_order_relaxed) != key) ++i;
        AssociationBlock* b = overflow.load(std::memory_order_relaxed);
        std::size_t slot = b ? b->probe(key) : 0;
        if (i < kInline) {
            old = {true, inlineValues[i].load(std::memory_order_relaxed), inlinePolicies[i]};
            inlineKeys[i].store(value ? key : nullptr, std::memory_order_relaxed);
            inlineValues[i].store(value, std::memory_order_relaxed);
            inlinePolicies[i] = value ? policy : 0;
        } else if (b && b->slots()[slot].key.load(std::memory_order_relaxed) == key) {
            AssociationSlot& s = b->slots()[slot];
            old = {true, s.value.load(std::memory_order_relaxed), s.policy};
            if (value) {
                s.value.store(value, std::memory_order_relaxed);
                s.policy = policy;
            } else {
                erase(b, slot);
            }
        } else if (value) {
            i = 0;
            while (i < kInline && inlineKeys[i].load(std::memory_order_relaxed) != nullptr) ++i;
            if (i < kInline) {
                inlineKeys[i].store(key, std::memory_order_relaxed);
                inlineValues[i].store(value, std::memory_order_relaxed);
                inlinePolicies[i] = policy;
            } else {
                b = reserveOne();
                AssociationSlot& s = b->slots()[b->probe(key)];
                s.key.store(key, std::memory_order_relaxed);
                s.value.store(value, std::memory_order_relaxed);
                s.policy = policy;
                ++overflowCount;
            }
        }
        endWrite();
        return old;
    }
};

namespace {

bool retains(std::uintptr_t policy) { return policy != OBJC_ASSOCIATION_ASSIGN; }
bool copies(std::uintptr_t policy) { return (policy & 3) == 3; }

// Objects whose header has no room for a table (blocks: the block ABI puts
// their code where an object keeps its table) keep theirs here, by address,
// behind one lock, as the phone keeps every association. Few blocks carry
// associations, so a lock there costs ordinary objects nothing.
struct SideTable {
    std::mutex lock;
    std::unordered_map<const void*, AssociationTable*> tables;
    // How many tables there are: a heap block's release looks for its own
    // only while some object has one.
    std::atomic<std::size_t> count{0};
};

SideTable& sideTable() {
    static SideTable* side = new SideTable;  // blocks are released until the process ends
    return *side;
}

bool keptAside(id object) { return object->isa->associationsAside; }

AssociationTable* tableOf(id object, bool create) {
    AssociationTable* table = object->associations_.load(std::memory_order_acquire);
    if (table || !create) return table;
    auto* fresh = new AssociationTable;
    if (object->associations_.compare_exchange_strong(table, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // another thread made one first
    return table;
}

// Takes the object's table out of reach (null if it had none).
AssociationTable* detachTable(id object) {
    if (!keptAside(object)) return object->associations_.exchange(nullptr, std::memory_order_acq_rel);
    SideTable& side = sideTable();
    if (side.count.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard guard(side.lock);
    auto found = side.tables.find(object);
    if (found == side.tables.end()) return nullptr;
    AssociationTable* table = found->second;
    side.tables.erase(found);
    side.count.fetch_sub(1, std::memory_order_release);
    return table;
}

// Out of line and cold, so that reads and writes on ordinary objects never
// pay for this path's registers and lock.
[[gnu::noinline, gnu::cold]] Replaced exchangeAside(id object, const void* key, id value, std::uintptr_t policy) {
    SideTable& side = sideTable();
    std::lock_guard guard(side.lock);
    auto found = side.tables.find(object);
    if (found == side.tables.end()) {
        if (!value) return {false, nullptr, OBJC_ASSOCIATION_ASSIGN};
        found = side.tables.emplace(object, new AssociationTable).first;
        side.count.fetch_add(1, std::memory_order_release);
    }
    return found->second->exchange(key, value, policy);
}

[[gnu::noinline, gnu::cold]] id readAside(id object, const void* key) {
    SideTable& side = sideTable();
    std::lock_guard guard(side.lock);
    auto found = side.tables.find(object);
    return found == side.tables.end() ? nullptr : found->second->read(key);
}

}  // namespace

// Releases everything an object holds through associations; used by dealloc
// and by a heap block's last release, when no one else can be reading the
// table any more.
void releaseAssociations(id object) {
    AssociationTable* table = detachTable(object);
    if (!table) return;
    struct Held {
        id value;
        std::uintptr_t policy;
    };
    std::vector<Held> held;
    table->forEach([&](id value, std::uintptr_t policy) { held.push_back({value, policy}); });
    delete table;
    for (const Held& h : held) {
        if (retains(h.policy)) objc_release(h.value);
    }
}

}  // namespace objc::detail

using namespace objc::detail;

extern "C" {

void objc_setAssociatedObject(id object, const void* key, id value, objc_AssociationPolicy policy) {
    if (!object || !key) return;
    const bool aside = keptAside(object);
    AssociationTable* table = aside ? nullptr : tableOf(object, value != nullptr);
    if (!aside && !table) return;  // removing from an object that holds nothing
    id stored = value;
    if (value && copies(policy)) {
        stored = objc::send<id>(value, OBJC_SEL("copy"));
    } else if (value && retains(policy)) {
        objc_retain(value);
    }
    Replaced old = aside ? exchangeAside(object, key, stored, policy) : table->exchange(key, stored, policy);
    // Released after the write: the dealloc that may follow can touch this object's associations too.
    if (old.found && retains(old.policy)) objc_release(old.value);
}

id objc_getAssociatedObject(id object, const void* key) {
    if (!object || !key) return nullptr;  // null never keys anything (and marks unused slots)
    if (keptAside(object)) [[unlikely]] return readAside(object, key);
    AssociationTable* table = object->associations_.load(std::memory_order_acquire);
    return table ? table->read(key) : nullptr;
}

void objc_removeAssociatedObjects(id object) {
    if (object) releaseAssociations(object);
}

}  // extern "C"
