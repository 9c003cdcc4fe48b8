// Associated objects. Each object that has any keeps a small table of its own,
// reached from its header, so a read never touches a global structure.
#include <vector>

#include "internal.h"

namespace objc::detail {

struct AssociationEntry {
    const void* key;
    id value;
    std::uintptr_t policy;
};

struct AssociationTable {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::vector<AssociationEntry> entries;

    void lock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { busy.clear(std::memory_order_release); }
};

namespace {

bool retains(std::uintptr_t policy) { return policy != OBJC_ASSOCIATION_ASSIGN; }
bool copies(std::uintptr_t policy) { return (policy & 3) == 3; }

std::mutex& creationLock() {
    static std::mutex lock;
    return lock;
}

AssociationTable* tableOf(id object, bool create) {
    AssociationTable* table = object->associations_.load(std::memory_order_acquire);
    if (table || !create) return table;
    std::lock_guard guard(creationLock());
    table = object->associations_.load(std::memory_order_acquire);
    if (!table) {
        table = new AssociationTable;
        object->associations_.store(table, std::memory_order_release);
    }
    return table;
}

}  // namespace

// Releases everything an object holds through associations; used by dealloc.
void releaseAssociations(id object) {
    AssociationTable* table = object->associations_.exchange(nullptr, std::memory_order_acq_rel);
    if (!table) return;
    std::vector<AssociationEntry> entries = std::move(table->entries);
    delete table;
    for (auto& e : entries) {
        if (retains(e.policy)) objc_release(e.value);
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
    AssociationEntry old{nullptr, nullptr, OBJC_ASSOCIATION_ASSIGN};
    table->lock();
    auto& entries = table->entries;
    auto it = entries.begin();
    while (it != entries.end() && it->key != key) ++it;
    if (it != entries.end()) {
        old = *it;
        if (stored) {
            *it = {key, stored, policy};
        } else {
            entries.erase(it);
        }
    } else if (stored) {
        entries.push_back({key, stored, policy});
    }
    table->unlock();
    // Released outside the lock: a dealloc that follows may touch associations too.
    if (old.key && retains(old.policy)) objc_release(old.value);
}

id objc_getAssociatedObject(id object, const void* key) {
    if (!object) return nullptr;
    AssociationTable* table = object->associations_.load(std::memory_order_acquire);
    if (!table) return nullptr;
    id found = nullptr;
    table->lock();
    for (const auto& e : table->entries) {
        if (e.key == key) {
            found = e.value;
            break;
        }
    }
    table->unlock();
    return found;
}

void objc_removeAssociatedObjects(id object) {
    if (object) releaseAssociations(object);
}

}  // extern "C"
