// Methods and dispatch: per-class method lists, lookup through the superclass
// chain, and the per-class cache that makes a repeated send one probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"

namespace objc::detail {

// objc_msgSend.x86_64.S reads these offsets; this order is important.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ClassHeader, cache) == 24, "objc_msgSend finds a class's cache at offset 24");
static_assert(offsetof(ClassHeader, cacheMask) == 32, "objc_msgSend finds the cache's mask at offset 32");
static_assert(offsetof(objc_class, superclass) == 40, "objc_msgSendSuper2 finds the superclass at offset 40");
static_assert(offsetof(objc_method, name) == 0 && offsetof(objc_method, imp) == 8 && offsetof(objc_method, owner) == 16,
              "objc_msgSend reads a method record as selector, implementation, owner");
#pragma GCC diagnostic pop

namespace {

// Reached for a selector nobody implements, through the cache or
// class_getMethodImplementation.
void forwardingImp(id self, SEL cmd) { unrecognizedSelector(self, cmd); }
void forwardingImpStret(void*, id self, SEL cmd) { unrecognizedSelector(self, cmd); }

// Every table ever made, the retired ones included (see dispatch.h): a
// reader on another thread may still be probing a table that growth replaced.
std::vector<MethodCache*>& allCaches() {
    static auto* caches = new std::vector<MethodCache*>;
    return *caches;
}

MethodCache* newCache(std::size_t homeSlots) {
    std::size_t slots = 2 * homeSlots + 1;
    void* memory = ::operator new(sizeof(MethodCache) + slots * sizeof(std::atomic<Method>));
    allCaches().push_back(static_cast<MethodCache*>(memory));
    auto* cache = ::new (memory) MethodCache{homeSlots - 1, 0};
    for (std::size_t i = 0; i < slots; ++i) ::new (&cache->slots()[i]) std::atomic<Method>(emptySlot());
    return cache;
}

// The records of selectors nobody implements, one per selector, kept for
// the process. Runtime lock held.
Method absentRecord(SEL sel) {
    static auto* records = new std::unordered_map<SEL, std::unique_ptr<objc_method>>;
    auto& record = (*records)[sel];
    if (!record) {
        record = std::make_unique<objc_method>();
        record->name = sel;
        record->imp.store(reinterpret_cast<IMP>(&forwardingImp), std::memory_order_relaxed);
    }
    return record.get();
}

}  // namespace

Method emptySlot() {
    static Method record = [] {
        auto* empty = new objc_method;  // kept for the process: sends may read it until the end
        empty->imp.store(reinterpret_cast<IMP>(&forwardingImp), std::memory_order_relaxed);
        return empty;
    }();
    return record;
}

MethodCache* cacheOf(Class cls) { return cls->cache.load(std::memory_order_acquire); }

// The table first, then its mask (see ClassHeader).
MethodCache* publishCache(Class cls, MethodCache* cache) {
    MethodCache* old = cls->cache.exchange(cache, std::memory_order_acq_rel);
    cls->cacheMask.store(cache->mask, std::memory_order_release);
    return old;
}

MethodCache* emptyCache() {
    static MethodCache* empty = newCache(1);  // every slot empty: every probe misses
    return empty;
}

// Clears the cache of `cls` and of every class below it, in place. Runtime lock held.
void invalidateCaches(Class cls) {
    for (Class c = cls; c;) {
        MethodCache* cache = cacheOf(c);
        if (cache != emptyCache() && cache->occupied) {
            for (std::size_t i = 0; i < cache->allSlots(); ++i) cache->slots()[i].store(emptySlot(), std::memory_order_release);
            cache->occupied = 0;
        }
        // Depth first through firstSubclass / nextSibling, back up to where `cls` started.
        if (c->firstSubclass) {
            c = c->firstSubclass;
            continue;
        }
        while (c != cls && !c->nextSibling) c = c->superclass;
        c = c == cls ? nullptr : c->nextSibling;
    }
}

Method findOwnMethod(Class cls, SEL sel) {
    auto it = cls->methodIndex.find(sel);
    return it == cls->methodIndex.end() ? nullptr : it->second;
}

namespace {

// Puts `m` in the first free slot from its selector's home on; false when
// the probe reached the empty slot at the end. Readers may be probing
// meanwhile: the record is complete before the slot that makes it visible.
bool insert(MethodCache* cache, Method m) {
    std::atomic<Method>* last = cache->slots() + cache->allSlots() - 1;
    for (std::atomic<Method>* slot = cache->slots() + homeSlot(m->name, cache->mask); slot != last; ++slot) {
        Method there = slot->load(std::memory_order_relaxed);
        if (there == m) return true;  // another lookup got here first
        if (there == emptySlot()) {
            slot->store(m, std::memory_order_release);
            ++cache->occupied;
            return true;
        }
    }
    return false;
}

Method slowLookUp(Class cls, SEL sel) {
    for (Class c = cls; c; c = c->superclass) {
        if (Method m = findOwnMethod(c, sel)) return m;
    }
    return nullptr;
}

// Adds the record in place while the cache has room (at most half its home
// slots taken, and a free slot before the end); otherwise publishes a grown
// copy. Runtime lock held.
void fillCache(Class cls, Method m) {
    MethodCache* old = cacheOf(cls);
    bool empty = old == emptyCache();
    if (!empty && (old->occupied + 1) * 2 <= old->homeSlots() && insert(old, m)) return;
    std::size_t homeSlots = empty ? 8 : old->homeSlots() * 2;
    while (true) {
        MethodCache* fresh = newCache(homeSlots);
        bool fits = insert(fresh, m);
        for (std::size_t i = 0; fits && !empty && i < old->allSlots(); ++i) {
            Method there = old->slots()[i].load(std::memory_order_relaxed);
            if (there != emptySlot()) fits = insert(fresh, there);
        }
        if (fits) {
            publishCache(cls, fresh);
            return;
        }
        homeSlots *= 2;  // a pile-up of home slots: a larger table spreads it (the small one stays listed, unused)
    }
}

// The record for (cls, sel), absent ones included; fills the cache.
Method lookUpRecord(Class cls, SEL sel) {
    if (Method m = cachedRecord(cls, sel)) return m;
    std::lock_guard guard(runtimeLock());
    if (Method m = cachedRecord(cls, sel)) return m;
    Method m = slowLookUp(cls, sel);
    if (!m) m = absentRecord(sel);
    fillCache(cls, m);
    return m;
}

}  // namespace

Method lookUpMethod(Class cls, SEL sel) {
    if (!cls || !sel) return nullptr;
    Method m = lookUpRecord(cls, sel);
    return m->owner ? m : nullptr;
}

IMP methodImp(Method m) { return m->imp.load(std::memory_order_relaxed); }

void unrecognizedSelector(id receiver, SEL sel) {
    bool isClass = receiver->isa->isMeta;
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(receiver));
    throw Exception("NSInvalidArgumentException",
                    std::string(isClass ? "+[" : "-[") + object_getClassName(receiver) + " " + sel_getName(sel) +
                        "]: unrecognized selector sent to " + (isClass ? "class " : "instance ") + address);
}

void raiseSendMismatch(id receiver, SEL sel, const char* methodTypes, const char* callTypes) {
    bool isClass = receiver->isa->isMeta;
    throw Exception("NSInvalidArgumentException",
                    std::string(isClass ? "+[" : "-[") + object_getClassName(receiver) + " " + sel_getName(sel) +
                        "]: method has type encoding \"" + methodTypes + "\" but was sent as \"" + callTypes + "\"");
}

}  // namespace objc::detail

// The slow path of the objc_msgSend family: the implementation of `sel` for
// `receiver` searched from `cls` (null: nothing to search), the cache filled
// on the way. It cannot throw, as no exception may unwind through the
// trampoline that called it: a selector nobody implements gets an
// implementation that raises once it is jumped to, in the calling
// convention of the send (`stret`: result address first).
namespace {
std::atomic<std::uint64_t> sendMisses{0};
}

extern "C" __attribute__((visibility("hidden"))) IMP objc_wl_lookUpImp(id receiver, SEL sel, Class cls,
                                                                        int stret) noexcept {
    (void)receiver;
    sendMisses.fetch_add(1, std::memory_order_relaxed);
    Method m = objc::detail::lookUpMethod(cls, sel);
    if (m) return objc::detail::methodImp(m);
    return stret ? reinterpret_cast<IMP>(&objc::detail::forwardingImpStret) : reinterpret_cast<IMP>(&objc::detail::forwardingImp);
}

using namespace objc::detail;

namespace {

// Adds or (when `replace`) overwrites the class's own method. Returns the
// method's previous implementation, or null when it was added.
IMP putMethod(Class cls, SEL name, IMP imp, const char* types, bool replace, bool* added) {
    *added = false;
    if (!cls || !name || !imp) return nullptr;
    std::lock_guard guard(runtimeLock());
    if (Method existing = findOwnMethod(cls, name)) {
        if (!replace) return existing->imp.load();
            return existing->imp.exchange(imp);  // caches read the record: nothing to clear
    }
    auto method = std::make_unique<objc_method>();
    method->name = name;
    method->owner = cls;
    method->imp.store(imp);
    method->types = normalizeEncoding(types);
    cls->methodIndex.emplace(name, method.get());
    cls->methods.push_back(std::move(method));
    invalidateCaches(cls);  // the new method may hide one that cls and its subclasses inherit
    *added = true;
    return nullptr;
}

}  // namespace

extern "C" {

std::uint64_t objc_sendMissCount(void) { return sendMisses.load(std::memory_order_relaxed); }

BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types) {
    bool added;
    putMethod(cls, name, imp, types, false, &added);
    return added;
}

IMP class_replaceMethod(Class cls, SEL name, IMP imp, const char* types) {
    bool added;
    return putMethod(cls, name, imp, types, true, &added);
}

Method class_getInstanceMethod(Class cls, SEL name) { return lookUpMethod(cls, name); }

Method class_getClassMethod(Class cls, SEL name) { return cls ? lookUpMethod(cls->isa, name) : nullptr; }

IMP class_getMethodImplementation(Class cls, SEL name) {
    if (!cls || !name) return nullptr;
    Method m = lookUpMethod(cls, name);
    return m ? methodImp(m) : reinterpret_cast<IMP>(&forwardingImp);
}

BOOL class_respondsToSelector(Class cls, SEL name) { return lookUpMethod(cls, name) != nullptr; }

Method* class_copyMethodList(Class cls, unsigned* outCount) {
    if (outCount) *outCount = 0;
    if (!cls) return nullptr;
    std::lock_guard guard(runtimeLock());
    std::size_t n = cls->methods.size();
    if (outCount) *outCount = static_cast<unsigned>(n);
    if (n == 0) return nullptr;
    auto* list = static_cast<Method*>(std::calloc(n + 1, sizeof(Method)));
    for (std::size_t i = 0; i < n; ++i) list[i] = cls->methods[i].get();
    return list;
}

SEL method_getName(Method m) { return m ? m->name : nullptr; }

IMP method_getImplementation(Method m) { return m ? m->imp.load() : nullptr; }

IMP method_setImplementation(Method m, IMP imp) {
    if (!m || !imp) return nullptr;
    return m->imp.exchange(imp);
}

const char* method_getTypeEncoding(Method m) { return m ? m->types.c_str() : nullptr; }

void method_exchangeImplementations(Method a, Method b) {
    if (!a || !b) return;
    std::lock_guard guard(runtimeLock());
    IMP ia = a->imp.load();
    a->imp.store(b->imp.exchange(ia));
}

}  // extern "C"
