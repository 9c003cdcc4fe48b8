// The class table: allocation and registration of class pairs, lookup by name.
#include <cstdlib>
#include <cstring>
#include <new>
#include <shared_mutex>
#include <string_view>

#include "internal.h"

namespace objc::detail {

// Builds classes in two steps and finds them by name. allocateClassPairAt makes a class with its
// metaclass, links both into the hierarchy and parks the name as pending; objc_registerClassPair
// moves it to the map that lookup and listing read. Both steps take the runtime lock before the
// table's own lock, and any new code must keep that order. Lookups take only the table's lock,
// shared, so they need not wait for other work done under the runtime lock.
std::recursive_mutex& runtimeLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace {

struct ClassTable {
    std::shared_mutex lock;
    // Keys in both maps view the class's own name string, so that string must not change while its
    // entry exists.
    std::unordered_map<std::string_view, Class> byName;  // registered classes
    std::unordered_map<std::string_view, Class> pending;  // allocated, not yet registered
    // Owns the heap-made class objects, every metaclass included; a class built in a caller's
    // storage is absent. The runtime lock guards it, not `lock`.
    std::vector<std::unique_ptr<objc_class>> storage;
};

ClassTable& table() {
    static ClassTable* t = new ClassTable;  // classes live for the whole process
    return *t;
}

// A class object on the heap, or (`storage`) in static storage of the caller's.
Class newClassObject(void* storage = nullptr) {
    Class cls;
    if (storage) {
        cls = ::new (storage) objc_class;
    } else {
        auto owned = std::make_unique<objc_class>();
        cls = owned.get();
        table().storage.push_back(std::move(owned));
    }
    // objc_object gives its fields no initialisers, so the header is filled here, except isa,
    // which allocateClassPairAt sets once the metaclass exists.
    cls->retainCount_.store(kImmortal, std::memory_order_relaxed);
    cls->associations_.store(nullptr, std::memory_order_relaxed);
    publishCache(cls, emptyCache());
    return cls;
}

}  // namespace

void setCxxStorage(Class cls, std::size_t size, std::size_t alignment, ConstructFn construct, DestructFn destruct) {
    std::lock_guard guard(runtimeLock());
    // With an inherited size of 48, a 32-byte storage is accepted only if both functions are the
    // inherited ones, and the size stays 48.
    if (size < cls->instanceSize) {
        // The superclass's own storage, under a class that only adds methods
        // to a runtime-made class with ivars: the layout stays the larger one.
        if (construct == cls->construct && destruct == cls->destruct) return;
        throw Exception("NSInternalInconsistencyException",
                        "storage of " + cls->name + " is smaller than its superclass's");
    }
    cls->instanceSize = size;
    cls->alignment = static_cast<std::uint32_t>(alignment);
    cls->construct = construct;
    cls->destruct = destruct;
}

// A superclass that is allocated but still pending counts as missing here and raises too.
Class requireClass(const char* name, const char* subclass) {
    Class cls = objc_lookUpClass(name);
    if (!cls) {
        throw Exception("NSInternalInconsistencyException", std::string("superclass ") + name + " of " +
                                                                (subclass ? subclass : "?") + " is not registered");
    }
    return cls;
}

}  // namespace objc::detail

using namespace objc::detail;

Class objc::detail::allocateClassPairAt(Class superclass, const char* name, void* classStorage) {
    if (!name || !*name) return nullptr;
    std::lock_guard guard(runtimeLock());
    auto& t = table();
    {
        std::shared_lock read(t.lock);
        // Pending names count as taken as well. The runtime lock stays held until the return, so
        // no other thread can claim the name after this shared lock is dropped.
        if (t.byName.count(name) || t.pending.count(name)) return nullptr;
    }
    Class cls = newClassObject(classStorage);
    Class meta = newClassObject();
    cls->name = name;
    meta->name = name;
    meta->isMeta = true;
    cls->superclass = superclass;
    cls->isa = meta;
    if (superclass) {
        // For a class under NSBlock, itself under NSObject, the metaclass inherits from NSBlock's
        // metaclass, while its isa is NSObject's metaclass.
        meta->superclass = superclass->isa;
        meta->isa = superclass->isa->isa;  // the root metaclass
        cls->instanceSize = superclass->instanceSize;
        cls->alignment = superclass->alignment;
        cls->construct = superclass->construct;
        cls->destruct = superclass->destruct;
    } else {
        // A root class: its metaclass inherits from the class itself, so class
        // objects answer the root's instance methods (retain, class, ...).
        meta->superclass = cls;
        meta->isa = meta;
    }
    // A root class has no parent, but its metaclass is linked as a subclass of the class itself.
    for (Class c : {cls, meta}) {
        if (Class parent = c->superclass) {
            c->nextSibling = parent->firstSubclass;
            parent->firstSubclass = c;
        }
    }
    std::unique_lock write(t.lock);
    // The key comes from cls->name because the caller's `name` buffer may not outlive this call.
    t.pending.emplace(cls->name, cls);
    return cls;
}

extern "C" {

Class objc_allocateClassPair(Class superclass, const char* name, std::size_t extraBytes) {
    (void)extraBytes;
    return allocateClassPairAt(superclass, name, nullptr);
}

void objc_registerClassPair(Class cls) {
    if (!cls || cls->isMeta) return;
    std::lock_guard guard(runtimeLock());
    auto& t = table();
    std::unique_lock write(t.lock);
    // Registering twice changes nothing.
    if (cls->registered) return;
    t.pending.erase(cls->name);
    cls->registered = true;
    cls->isa->registered = true;
    t.byName.emplace(cls->name, cls);
}

Class objc_lookUpClass(const char* name) {
    if (!name) return nullptr;
    auto& t = table();
    std::shared_lock read(t.lock);
    auto it = t.byName.find(name);
    return it == t.byName.end() ? nullptr : it->second;
}

Class objc_getClass(const char* name) { return objc_lookUpClass(name); }

Class objc_getMetaClass(const char* name) {
    Class cls = objc_lookUpClass(name);
    return cls ? cls->isa : nullptr;
}

Class* objc_copyClassList(unsigned* outCount) {
    auto& t = table();
    std::shared_lock read(t.lock);
    // The extra zeroed slot ends the list with a null: three classes take four slots. The caller
    // frees the array.
    auto* list = static_cast<Class*>(std::calloc(t.byName.size() + 1, sizeof(Class)));
    unsigned n = 0;
    for (auto& [name, cls] : t.byName) list[n++] = cls;
    if (outCount) *outCount = n;
    return list;
}

Class object_getClass(id object) { return object ? object->isa : nullptr; }

Class object_setClass(id object, Class cls) {
    if (!object || !cls) return nullptr;
    Class old = object->isa;
    // Only the class pointer changes; the object's storage is neither resized nor rebuilt.
    object->isa = cls;
    return old;
}

const char* object_getClassName(id object) { return object ? object->isa->name.c_str() : "nil"; }

Class class_getSuperclass(Class cls) { return cls ? cls->superclass : nullptr; }

const char* class_getName(Class cls) { return cls ? cls->name.c_str() : "nil"; }

BOOL class_isMetaClass(Class cls) { return cls && cls->isMeta; }

std::size_t class_getInstanceSize(Class cls) { return cls ? cls->instanceSize : 0; }

}  // extern "C"
