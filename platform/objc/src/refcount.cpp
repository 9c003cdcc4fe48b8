// Reference counting, instance creation and destruction, autorelease pools.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "internal.h"

namespace objc::detail {
void releaseAssociations(id object);

namespace {
std::atomic<std::int64_t> liveObjects{0};

struct PoolStack {
    std::vector<id> objects;
    std::size_t depth = 0;
};
thread_local PoolStack pools;

bool immortal(id object) { return object->retainCount_.load(std::memory_order_relaxed) >= kImmortal; }
}  // namespace
}  // namespace objc::detail

using namespace objc::detail;

extern "C" {

id class_createInstance(Class cls, std::size_t extraBytes) {
    if (!cls || cls->isMeta) return nullptr;
    std::size_t size = cls->instanceSize + extraBytes;
    std::size_t alignment = cls->alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : cls->alignment;
    std::size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    void* memory = std::aligned_alloc(alignment, rounded);
    if (!memory) throw std::bad_alloc();
    std::memset(memory, 0, rounded);
    if (cls->construct) cls->construct(memory);
    auto* object = static_cast<objc_object*>(memory);
    object->isa = cls;
    object->retainCount_.store(1, std::memory_order_relaxed);
    object->associations_.store(nullptr, std::memory_order_relaxed);
    liveObjects.fetch_add(1, std::memory_order_relaxed);
    return object;
}

id object_dispose(id object) {
    if (!object) return nullptr;
    releaseAssociations(object);
    Class cls = object->isa;
    if (cls->destruct) cls->destruct(object);
    std::free(object);
    liveObjects.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
}

id objc_retain(id object) {
    if (object && !immortal(object)) object->retainCount_.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void objc_release(id object) {
    if (!object || immortal(object)) return;
    if (object->retainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        objc::send(object, "dealloc");
    }
}

std::uintptr_t objc_retainCount(id object) {
    if (!object) return 0;
    auto count = object->retainCount_.load(std::memory_order_relaxed);
    return count >= kImmortal ? UINTPTR_MAX : static_cast<std::uintptr_t>(count);
}

id objc_autorelease(id object) {
    if (!object || immortal(object)) return object;
    if (pools.depth == 0) {
        std::fprintf(stderr, "objc: %s %p autoreleased with no pool in place - just leaking\n",
                     object_getClassName(object), static_cast<void*>(object));
        return object;
    }
    pools.objects.push_back(object);
    return object;
}

void* objc_autoreleasePoolPush(void) {
    ++pools.depth;
    return reinterpret_cast<void*>(pools.objects.size() + 1);
}

void objc_autoreleasePoolPop(void* token) {
    auto mark = reinterpret_cast<std::size_t>(token) - 1;
    // Releasing may autorelease more objects into this pool; drain until empty.
    while (pools.objects.size() > mark) {
        id object = pools.objects.back();
        pools.objects.pop_back();
        objc_release(object);
    }
    if (pools.depth) --pools.depth;
}

std::int64_t objc_liveObjectCount(void) { return liveObjects.load(std::memory_order_relaxed); }

}  // extern "C"
