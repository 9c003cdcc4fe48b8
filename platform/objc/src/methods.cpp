// Methods and dispatch: per-class method lists, lookup through the superclass
// chain, and the per-class cache that makes a repeated send one probe.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace objc::detail {

namespace {

// Every cache ever made. None is freed: a reader on another thread may still
// be probing one that was superseded (caches are only superseded when they
// grow or go stale, so this stays small). The list also keeps the caches
// visibly reachable, as a class holds its cache in a packed word.
std::vector<MethodCache*>& allCaches() {
    static auto* caches = new std::vector<MethodCache*>;
    return *caches;
}

MethodCache* newCache(std::size_t capacity) {
    void* memory = ::operator new(sizeof(MethodCache) + capacity * sizeof(CacheEntry));
    allCaches().push_back(static_cast<MethodCache*>(memory));
    auto* cache = ::new (memory) MethodCache{capacity - 1, 0};
    CacheEntry* entries = cache->entries();
    for (std::size_t i = 0; i < capacity; ++i) {
        ::new (&entries[i]) CacheEntry;
        entries[i].sel.store(nullptr, std::memory_order_relaxed);
        entries[i].imp.store(nullptr, std::memory_order_relaxed);
        entries[i].verifiedEncoding.store(nullptr, std::memory_order_relaxed);
        entries[i].method.store(nullptr, std::memory_order_relaxed);
    }
    return cache;
}

}  // namespace

MethodCache* cacheOf(Class cls) {
    std::uintptr_t bits = cls->cacheBits.load(std::memory_order_acquire);
    return reinterpret_cast<MethodCache*>(bits & kCacheEntriesBits) - 1;
}

MethodCache* publishCache(Class cls, MethodCache* cache) {
    auto entries = reinterpret_cast<std::uintptr_t>(cache->entries());
    if ((entries & ~kCacheEntriesBits) || cache->mask > (UINTPTR_MAX >> kCacheMaskShift)) {
        std::fprintf(stderr, "objc: a method cache does not fit the class's cache word\n");
        std::abort();
    }
    std::uintptr_t old = cls->cacheBits.exchange(entries | (std::uintptr_t{cache->mask} << kCacheMaskShift),
                                                 std::memory_order_acq_rel);
    return old ? reinterpret_cast<MethodCache*>(old & kCacheEntriesBits) - 1 : nullptr;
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

// Readers may be probing `cache` meanwhile: the entry is complete before the
// selector that makes it visible.
void insert(MethodCache* cache, SEL sel, Method m, const char* verified) {
    CacheEntry* entries = cache->entries();
    std::size_t i = cacheSlot(sel, cache->mask);
    while (true) {
        SEL there = entries[i].sel.load(std::memory_order_relaxed);
        if (there == sel) return;  // another lookup got here first
        if (!there) break;
        i = (i + 1) & cache->mask;
    }
    entries[i].method.store(m, std::memory_order_relaxed);
    entries[i].imp.store(m ? m->imp.load(std::memory_order_relaxed) : nullptr, std::memory_order_relaxed);
    entries[i].verifiedEncoding.store(verified, std::memory_order_relaxed);
    entries[i].sel.store(sel, std::memory_order_release);
    ++cache->occupied;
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
    const char* verified = m ? m->verifiedEncoding.load(std::memory_order_relaxed) : nullptr;
    bool empty = old == emptyCache();
    if (!empty && (old->occupied + 1) * 2 <= old->mask + 1) {
        insert(old, sel, m, verified);
        return;
    }
    MethodCache* fresh = newCache(empty ? 8 : (old->mask + 1) * 2);
    if (!empty) {
        const CacheEntry* entries = old->entries();
        for (std::size_t i = 0; i <= old->mask; ++i) {
            if (SEL s = entries[i].sel.load(std::memory_order_relaxed)) {
                insert(fresh, s, entries[i].method.load(std::memory_order_relaxed),
                       entries[i].verifiedEncoding.load(std::memory_order_relaxed));
            }
        }
    }
    insert(fresh, sel, m, verified);
    publishCache(cls, fresh);
    if (empty) filledClasses().push_back(cls);
}

}  // namespace

Method lookUpMethod(Class cls, SEL sel) {
    if (!cls || !sel) return nullptr;
    if (const CacheEntry* entry = cachedEntry(cls, sel)) return entry->method.load(std::memory_order_relaxed);
    std::lock_guard guard(runtimeLock());
    Method m = slowLookUp(cls, sel);
    fillCache(cls, sel, m);
    return m;
}

IMP methodImp(Method m) { return m->imp.load(std::memory_order_relaxed); }

bool encodingVerified(Method m, const char* callEncoding) {
    return m->verifiedEncoding.load(std::memory_order_relaxed) == callEncoding;
}

void checkEncoding(id receiver, Class cls, SEL sel, Method m, const char* callEncoding) {
    if (!encodingsMatch(m->types.c_str(), callEncoding) && !resultMayBeDiscarded(m->types.c_str(), callEncoding)) {
        bool isClass = cls->isMeta;
        throw Exception("NSInvalidArgumentException",
                        std::string(isClass ? "+[" : "-[") + object_getClassName(receiver) + " " + sel_getName(sel) +
                            "]: method has type encoding \"" + m->types + "\" but was sent as \"" + callEncoding +
                            "\"");
    }
    m->verifiedEncoding.store(callEncoding, std::memory_order_relaxed);
}

IMP resolveSlow(id receiver, Class cls, SEL sel, const char* callEncoding) {
    Method m = lookUpMethod(cls, sel);
    if (!m) unrecognizedSelector(receiver, sel);
    if (!encodingVerified(m, callEncoding)) checkEncoding(receiver, cls, sel, m, callEncoding);
    // Let the cache answer this call site by itself from now on. Should
    // another thread have replaced the cache meanwhile, the mark is lost
    // with the old cache and the next send comes here again.
    if (const CacheEntry* entry = cachedEntry(cls, sel)) {
        if (entry->method.load(std::memory_order_relaxed) == m) {
            const_cast<CacheEntry*>(entry)->verifiedEncoding.store(callEncoding, std::memory_order_relaxed);
        }
    }
    return methodImp(m);
}

void unrecognizedSelector(id receiver, SEL sel) {
    bool isClass = receiver->isa->isMeta;
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(receiver));
    throw Exception("NSInvalidArgumentException",
                    std::string(isClass ? "+[" : "-[") + object_getClassName(receiver) + " " + sel_getName(sel) +
                        "]: unrecognized selector sent to " + (isClass ? "class " : "instance ") + address);
}

}  // namespace objc::detail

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

// Reached through class_getMethodImplementation for a selector nobody implements.
void forwardingImp(id self, SEL cmd) { unrecognizedSelector(self, cmd); }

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
