// Reference counting, instance creation and destruction, autorelease pools.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "internal.h"
#include "objc/block.h"

namespace objc::detail {

namespace {
std::atomic<std::int64_t> liveObjects{0};

// One thread's pools: the autoreleased objects, and where each open pool starts.
struct PoolStack {
    std::vector<id> objects;
    std::vector<std::size_t> marks;
};
thread_local PoolStack pools;

// Classes never die, and an object already in dealloc must not be released
// into a second one (its Strong members may release an object that releases it).
bool pinned(id object) { return object->retainCount_.load(std::memory_order_relaxed) >= kDeallocating; }
}  // namespace

void countLiveObjects(std::int64_t change) { liveObjects.fetch_add(change, std::memory_order_relaxed); }

}  // namespace objc::detail

using namespace objc::detail;

extern "C" {

id class_createInstance(Class cls, std::size_t extraBytes) {
    if (!cls || cls->isMeta) return nullptr;
    std::size_t size = cls->instanceSize + extraBytes;
    std::size_t alignment = cls->alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : std::size_t{cls->alignment};
    std::size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    // malloc aligns for any fundamental type already; aligned_alloc, which
    // costs more, only for storage that asks for more than that.
    void* memory = alignment == alignof(std::max_align_t) ? std::malloc(rounded) : std::aligned_alloc(alignment, rounded);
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
    object->retainCount_.store(kDeallocating, std::memory_order_relaxed);
    releaseAssociations(object);
    Class cls = object->isa;
    if (cls->destruct) cls->destruct(object);
    // The storage's destructor may have run code that associated something anew.
    releaseAssociations(object);
    std::free(object);
    liveObjects.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
}

// A block keeps its count in its flags (the word where an object keeps its
// count): retaining one is _Block_copy, releasing it _Block_release.
id objc_retain(id object) {
    if (object && isBlockClass(object->isa)) return retainBlock(object);
    if (object && !pinned(object)) object->retainCount_.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void objc_release(id object) {
    if (object && isBlockClass(object->isa)) return _Block_release(object);
    if (!object || pinned(object)) return;
    if (object->retainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        object->retainCount_.store(kDeallocating, std::memory_order_relaxed);
        static SEL dealloc = sel_registerName("dealloc");
        objc::send(object, dealloc);
    }
}

std::uintptr_t objc_retainCount(id object) {
    if (!object) return 0;
    if (isBlockClass(object->isa)) return blockRetainCount(object);
    auto count = object->retainCount_.load(std::memory_order_relaxed);
    if (count >= kImmortal) return UINTPTR_MAX;
    return count >= kDeallocating ? 0 : static_cast<std::uintptr_t>(count);
}

id objc_autorelease(id object) {
    if (!object || pinned(object)) return object;
    PoolStack& stack = pools;
    if (stack.marks.empty()) {
        std::fprintf(stderr, "objc: %s %p autoreleased with no pool in place - just leaking\n",
                     object_getClassName(object), static_cast<void*>(object));
        return object;
    }
    stack.objects.push_back(object);
    return object;
}

// A token is the pool's depth; popping it also pops the pools opened inside it
// that were left open.
void* objc_autoreleasePoolPush(void) {
    PoolStack& stack = pools;
    stack.marks.push_back(stack.objects.size());
    return reinterpret_cast<void*>(stack.marks.size());
}

// The thread's stack is found once: each release may run a dealloc, after
// which the compiler would otherwise look the thread-local up again.
void objc_autoreleasePoolPop(void* token) {
    PoolStack& stack = pools;
    auto depth = reinterpret_cast<std::size_t>(token);
    if (depth == 0 || depth > stack.marks.size()) return;  // not an open pool of this thread
    while (stack.marks.size() >= depth) {
        // The pool stays open while it drains: a dealloc may autorelease into it.
        while (stack.objects.size() > stack.marks.back()) {
            id object = stack.objects.back();
            stack.objects.pop_back();
            objc_release(object);
        }
        stack.marks.pop_back();
    }
}

std::int64_t objc_liveObjectCount(void) { return liveObjects.load(std::memory_order_relaxed); }

}  // extern "C"
