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
static_assert(offsetof(objc_class, superclass) == 32, "objc_msgSendSuper2 finds the superclass at offset 32");
static_assert(offsetof(CacheEntry, sel) == 0 && offsetof(CacheEntry, imp) == 8 && offsetof(CacheEntry, method) == 16,
              "objc_msgSend reads a slot as selector, implementation, method");
#pragma GCC diagnostic pop

namespace {

// Every cache ever made. None is freed: a reader on another thread may still
// be probing one that was superseded (caches are only superseded when they
// grow or go stale, so this stays small).
std::vector<MethodCache*>& allCaches() {
    static auto* caches = new std::vector<MethodCache*>;
    return *caches;
}

MethodCache* newCache(std::size_t slots) {
    void* memory = ::operator new(sizeof(MethodCache) + slots * sizeof(CacheEntry));
    allCaches().push_back(static_cast<MethodCache*>(memory));
    auto* cache = ::new (memory) MethodCache{(slots - 1) * sizeof(CacheEntry), 0};
    CacheEntry* entries = cache->entries();
    for (std::size_t i = 0; i < slots; ++i) {
        ::new (&entries[i]) CacheEntry;
        entries[i].sel.store(nullptr, std::memory_order_relaxed);
        entries[i].imp.store(nullptr, std::memory_order_relaxed);
        entries[i].method.store(nullptr, std::memory_order_relaxed);
        entries[i].unused = nullptr;
    }
    return cache;
}

}  // namespace

MethodCache* cacheOf(Class cls) { return cls->cache.load(std::memory_order_acquire); }

MethodCache* publishCache(Class cls, MethodCache* cache) {
    return cls->cache.exchange(cache, std::memory_order_acq_rel);
}

MethodCache* emptyCache() {
    static MethodCache* empty = newCache(1);  // one free slot: every probe misses
    return empty;
}

namespace {
// Classes whose cache is not the empty one: all that invalidation has to visit
// (during start-up, methods are added by the thousand while few caches exist).
std::vector<Class>& filledClasses() {
    static auto* classes = new std::vector<Class>;
    return *classes;
}
}  // namespace

void invalidateCaches() {
    for (Class cls : filledClasses()) publishCache(cls, emptyCache());
    filledClasses().clear();
}

Method findOwnMethod(Class cls, SEL sel) {
    auto it = cls->methodIndex.find(sel);
    return it == cls->methodIndex.end() ? nullptr : it->second;
}

namespace {

// Reached for a selector nobody implements, through the cache or
// class_getMethodImplementation.
void forwardingImp(id self, SEL cmd) { unrecognizedSelector(self, cmd); }
void forwardingImpStret(void*, id self, SEL cmd) { unrecognizedSelector(self, cmd); }

// Readers may be probing `cache` meanwhile: the entry is complete before the
// selector that makes it visible.
void insert(MethodCache* cache, SEL sel, Method m, IMP imp) {
    std::uintptr_t offset = cacheOffset(sel, cache->maskBytes);
    while (true) {
        auto* entry = const_cast<CacheEntry*>(slotAt(cache, offset));
        SEL there = entry->sel.load(std::memory_order_relaxed);
        if (there == sel) return;  // another lookup got here first
        if (!there) {
            entry->method.store(m, std::memory_order_relaxed);
            entry->imp.store(imp, std::memory_order_relaxed);
            entry->sel.store(sel, std::memory_order_release);
            ++cache->occupied;
            return;
        }
        offset = (offset + sizeof(CacheEntry)) & cache->maskBytes;
    }
}

Method slowLookUp(Class cls, SEL sel) {
    for (Class c = cls; c; c = c->superclass) {
        if (Method m = findOwnMethod(c, sel)) return m;
    }
    return nullptr;
}

// Adds the entry in place while the cache has room (at most half full);
// otherwise publishes a grown copy. Runtime lock held.
void fillCache(Class cls, SEL sel, Method m) {
    MethodCache* old = cacheOf(cls);
    IMP imp = m ? m->imp.load(std::memory_order_relaxed) : reinterpret_cast<IMP>(&forwardingImp);
    bool empty = old == emptyCache();
    if (!empty && (old->occupied + 1) * 2 <= old->slots()) {
        insert(old, sel, m, imp);
        return;
    }
    MethodCache* fresh = newCache(empty ? 8 : old->slots() * 2);
    if (!empty) {
        const CacheEntry* entries = old->entries();
        for (std::size_t i = 0; i < old->slots(); ++i) {
            if (SEL s = entries[i].sel.load(std::memory_order_relaxed)) {
                insert(fresh, s, entries[i].method.load(std::memory_order_relaxed),
                       entries[i].imp.load(std::memory_order_relaxed));
            }
        }
    }
    insert(fresh, sel, m, imp);
    publishCache(cls, fresh);
    if (empty) filledClasses().push_back(cls);
}

}  // namespace

Method lookUpMethod(Class cls, SEL sel) {
    if (!cls || !sel) return nullptr;
    if (const CacheEntry* entry = cachedEntry(cls, sel)) return entry->method.load(std::memory_order_relaxed);
    std::lock_guard guard(runtimeLock());
    if (const CacheEntry* entry = cachedEntry(cls, sel)) return entry->method.load(std::memory_order_relaxed);
    Method m = slowLookUp(cls, sel);
    fillCache(cls, sel, m);
    return m;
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
extern "C" __attribute__((visibility("hidden"))) IMP objc_wl_lookUpImp(id receiver, SEL sel, Class cls,
                                                                        int stret) noexcept {
    (void)receiver;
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
        IMP old = existing->imp.exchange(imp);
        invalidateCaches();
        return old;
    }
    auto method = std::make_unique<objc_method>();
    method->name = name;
    method->imp.store(imp);
    method->types = normalizeEncoding(types);
    cls->methodIndex.emplace(name, method.get());
    cls->methods.push_back(std::move(method));
    invalidateCaches();
    *added = true;
    return nullptr;
}

}  // namespace

extern "C" {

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
    std::lock_guard guard(runtimeLock());
    IMP old = m->imp.exchange(imp);
    invalidateCaches();
    return old;
}

const char* method_getTypeEncoding(Method m) { return m ? m->types.c_str() : nullptr; }

void method_exchangeImplementations(Method a, Method b) {
    if (!a || !b) return;
    std::lock_guard guard(runtimeLock());
    IMP ia = a->imp.load();
    a->imp.store(b->imp.exchange(ia));
    invalidateCaches();
}

}  // extern "C"
