// Associated objects. Each object that has any keeps a small table of its own,
// reached from its header, so a read never touches a global structure and
// never writes memory: readers check a sequence number around their scan
// (odd while a writer is at work) and retry if it moved.
#include <new>
#include <vector>

#include "internal.h"

namespace objc::detail {

namespace {

struct AssociationSlot {
    std::atomic<const void*> key;
    std::atomic<id> value;
    std::uintptr_t policy;  // read by writers only
};

struct AssociationBlock {
    std::size_t capacity;
    AssociationSlot* slots() { return reinterpret_cast<AssociationSlot*>(this + 1); }

    static AssociationBlock* make(std::size_t capacity) {
        void* memory = ::operator new(sizeof(AssociationBlock) + capacity * sizeof(AssociationSlot));
        auto* block = ::new (memory) AssociationBlock{capacity};
        for (std::size_t i = 0; i < capacity; ++i) ::new (&block->slots()[i]) AssociationSlot{{nullptr}, {nullptr}, 0};
        return block;
    }
    static void destroy(AssociationBlock* block) { ::operator delete(block); }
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
    // read compares all of them at once; the rest go to an overflow block.
    // An unused inline key is null.
    static constexpr std::size_t kInline = 4;

    std::atomic<std::uint64_t> sequence{0};
    std::atomic<const void*> inlineKeys[kInline];
    std::atomic<id> inlineValues[kInline];
    std::atomic<std::size_t> count{0};
    std::atomic<AssociationBlock*> overflow{nullptr};
    std::uintptr_t inlinePolicies[kInline] = {};  // read by writers only
    std::atomic_flag writing = ATOMIC_FLAG_INIT;
    // Outgrown blocks stay until the holder dies: a reader may still scan one.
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
            } else if (std::size_t n = count.load(std::memory_order_relaxed); n > kInline) {
                const AssociationBlock* b = overflow.load(std::memory_order_acquire);
                const AssociationSlot* slots = const_cast<AssociationBlock*>(b)->slots();
                std::size_t extra = n - kInline < b->capacity ? n - kInline : b->capacity;
                for (std::size_t j = 0; j < extra; ++j) {
                    if (slots[j].key.load(std::memory_order_relaxed) == key) {
                        found = slots[j].value.load(std::memory_order_relaxed);
                        break;
                    }
                }
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == before) return found;
        }
    }

    // Writers only, inside beginWrite/endWrite.
    struct Entry {
        const void* key;
        id value;
        std::uintptr_t policy;
    };
    Entry get(std::size_t i) {
        if (i < kInline) {
            return {inlineKeys[i].load(std::memory_order_relaxed), inlineValues[i].load(std::memory_order_relaxed),
                    inlinePolicies[i]};
        }
        AssociationSlot& slot = overflow.load(std::memory_order_relaxed)->slots()[i - kInline];
        return {slot.key.load(std::memory_order_relaxed), slot.value.load(std::memory_order_relaxed), slot.policy};
    }
    void put(std::size_t i, const Entry& e) {
        if (i < kInline) {
            inlineKeys[i].store(e.key, std::memory_order_relaxed);
            inlineValues[i].store(e.value, std::memory_order_relaxed);
            inlinePolicies[i] = e.policy;
            return;
        }
        AssociationSlot& slot = overflow.load(std::memory_order_relaxed)->slots()[i - kInline];
        slot.key.store(e.key, std::memory_order_relaxed);
        slot.value.store(e.value, std::memory_order_relaxed);
        slot.policy = e.policy;
    }
    // Makes room for entry number n (counting from 0).
    void reserve(std::size_t n) {
        if (n < kInline) return;
        AssociationBlock* b = overflow.load(std::memory_order_relaxed);
        std::size_t used = n - kInline;
        if (b && used < b->capacity) return;
        AssociationBlock* grown = AssociationBlock::make(b ? b->capacity * 2 : 4);
        for (std::size_t j = 0; b && j < used; ++j) {
            grown->slots()[j].key.store(b->slots()[j].key.load(std::memory_order_relaxed), std::memory_order_relaxed);
            grown->slots()[j].value.store(b->slots()[j].value.load(std::memory_order_relaxed),
                                          std::memory_order_relaxed);
            grown->slots()[j].policy = b->slots()[j].policy;
        }
        if (b) outgrown.push_back(b);
        overflow.store(grown, std::memory_order_release);
    }

    // Stores or (value null) removes the entry for `key`; gives back what was
    // there so the caller can release it outside the write.
    Replaced exchange(const void* key, id value, std::uintptr_t policy) {
        beginWrite();
        std::size_t n = count.load(std::memory_order_relaxed);
        std::size_t i = 0;
        while (i < n && get(i).key != key) ++i;
        Replaced old{false, nullptr, OBJC_ASSOCIATION_ASSIGN};
        if (i < n) {
            Entry found = get(i);
            old = {true, found.value, found.policy};
            if (value) {
                put(i, {key, value, policy});
            } else {  // the last entry fills the gap, and its place is emptied
                put(i, get(n - 1));
                put(n - 1, {nullptr, nullptr, 0});
                count.store(n - 1, std::memory_order_relaxed);
            }
        } else if (value) {
            reserve(n);
            put(n, {key, value, policy});
            count.store(n + 1, std::memory_order_relaxed);
        }
        endWrite();
        return old;
    }
};

namespace {

bool retains(std::uintptr_t policy) { return policy != OBJC_ASSOCIATION_ASSIGN; }
bool copies(std::uintptr_t policy) { return (policy & 3) == 3; }

AssociationTable* tableOf(id object, bool create) {
    AssociationTable* table = object->associations_.load(std::memory_order_acquire);
    if (table || !create) return table;
    auto* fresh = new AssociationTable;
    if (object->associations_.compare_exchange_strong(table, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // another thread made one first
    return table;
}

}  // namespace

// Releases everything an object holds through associations; used by dealloc,
// when no one else can be reading the table any more.
void releaseAssociations(id object) {
    AssociationTable* table = object->associations_.exchange(nullptr, std::memory_order_acq_rel);
    if (!table) return;
    struct Held {
        id value;
        std::uintptr_t policy;
    };
    std::vector<Held> held;
    for (std::size_t i = 0; i < table->count.load(std::memory_order_relaxed); ++i) {
        auto entry = table->get(i);
        held.push_back({entry.value, entry.policy});
    }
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
    AssociationTable* table = tableOf(object, value != nullptr);
    if (!table) return;  // removing from an object that holds nothing
    id stored = value;
    if (value && copies(policy)) {
        stored = objc::send<id>(value, "copy");
    } else if (value && retains(policy)) {
        objc_retain(value);
    }
    Replaced old = table->exchange(key, stored, policy);
    // Released after the write: the dealloc that may follow can touch this object's associations too.
    if (old.found && retains(old.policy)) objc_release(old.value);
}

id objc_getAssociatedObject(id object, const void* key) {
    if (!object || !key) return nullptr;  // null never keys anything (and marks unused slots)
    AssociationTable* table = object->associations_.load(std::memory_order_acquire);
    return table ? table->read(key) : nullptr;
}

void objc_removeAssociatedObjects(id object) {
    if (object) releaseAssociations(object);
}

}  // extern "C"
