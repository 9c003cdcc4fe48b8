// Blocks: the block ABI's copy and release, and the block classes, so that a
// block can be retained, released, copied and stored like any other object.
//
// A heap block keeps its count in its flags, in steps of 2 (bit 0 is
// BLOCK_DEALLOCATING), as the phone's runtime does; a stack or global block
// is never counted and never freed. A block is counted among the live
// objects while it is on the heap.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "internal.h"
#include "objc/block.h"

// The block classes live in the storage the ABI names, so that a block's isa
// is one of these symbols and at the same time a class the runtime can send to.
// They must stay interposable (default visibility, reached through the GOT
// from here too): an executable that names them gets its own copy of the
// storage by copy relocation, and the class has to be built in that copy.
static_assert(sizeof(objc_class) <= sizeof(void* [32]), "a block class fits the storage the ABI gives it");
alignas(objc_class) void* _NSConcreteStackBlock[32];
alignas(objc_class) void* _NSConcreteGlobalBlock[32];
alignas(objc_class) void* _NSConcreteMallocBlock[32];

namespace objc::detail {

namespace {

Block_layout* layoutOf(const void* block) { return static_cast<Block_layout*>(const_cast<void*>(block)); }

std::int32_t addToFlags(Block_layout* block, std::int32_t change) {
    return __atomic_add_fetch(&block->flags, change, __ATOMIC_ACQ_REL);
}

id blockCopy(id self, SEL) { return static_cast<id>(_Block_copy(self)); }
id blockRetain(id self, SEL) { return retainBlock(self); }
void blockRelease(id self, SEL) { _Block_release(self); }
id blockAutorelease(id self, SEL) { return objc_autorelease(self); }
unsigned long blockRetainCountMessage(id self, SEL) { return blockRetainCount(self); }

// NSBlock answers the reference-counting messages; one subclass per kind of block.
void registerBlockClasses() {
    Class base = ClassBuilder<NSObject>("NSBlock", "NSObject")
                     .method("copy", blockCopy)
                     .method("retain", blockRetain)
                     .method("release", blockRelease)
                     .method("autorelease", blockAutorelease)
                     .method("retainCount", blockRetainCountMessage)
                     .registerClass();
    for (auto [name, storage] : {std::pair{"__NSStackBlock__", _NSConcreteStackBlock},
                                 std::pair{"__NSGlobalBlock__", _NSConcreteGlobalBlock},
                                 std::pair{"__NSMallocBlock__", _NSConcreteMallocBlock}}) {
        Class cls = allocateClassPairAt(base, name, storage);
        cls->associationsAside = true;  // a block's third word is its code, not an association table
        cls->isBlock = true;
        objc_registerClassPair(cls);
    }
}

}  // namespace

id retainBlock(id block) {
    if (layoutOf(block)->flags & BLOCK_NEEDS_FREE) addToFlags(layoutOf(block), 2);
    return block;
}

std::uintptr_t blockRetainCount(id block) {
    const Block_layout* layout = layoutOf(block);
    if (!(layout->flags & BLOCK_NEEDS_FREE)) return UINTPTR_MAX;
    return static_cast<std::uintptr_t>((__atomic_load_n(&layout->flags, __ATOMIC_RELAXED) & BLOCK_REFCOUNT_MASK) / 2);
}

void raiseNotABlock(id object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(object));
    throw Exception("NSInvalidArgumentException",
                    std::string(object_getClassName(object)) + " " + address + " is not a block and cannot be invoked");
}

void raiseBlockMismatch(const char* blockSignature, const char* callSignature) {
    throw Exception("NSInvalidArgumentException", std::string("block has signature \"") + blockSignature +
                                                       "\" but was called as \"" + callSignature + "\"");
}

}  // namespace objc::detail

using namespace objc::detail;

extern "C" {

void* _Block_copy(const void* block) {
    if (!block) return nullptr;
    Block_layout* source = layoutOf(block);
    if (source->flags & BLOCK_NEEDS_FREE) {
        addToFlags(source, 2);
        return source;
    }
    if (source->flags & BLOCK_IS_GLOBAL) return source;
    // A stack block: the bytes first, then the copy helper makes the
    // captures' copies over them (C++ captures are constructed in place).
    std::size_t size = source->descriptor->size;
    auto* copy = static_cast<Block_layout*>(std::malloc(size));
    if (!copy) return nullptr;
    std::memcpy(copy, source, size);
    copy->isa = _NSConcreteMallocBlock;
    copy->flags = (source->flags & ~(BLOCK_REFCOUNT_MASK | BLOCK_DEALLOCATING)) | BLOCK_NEEDS_FREE | 2;
    if (source->flags & BLOCK_HAS_COPY_DISPOSE) source->descriptor->copy(copy, source);
    countLiveObjects(1);
    return copy;
}

void _Block_release(const void* block) {
    if (!block) return;
    Block_layout* layout = layoutOf(block);
    if (!(layout->flags & BLOCK_NEEDS_FREE)) return;
    if ((addToFlags(layout, -2) & BLOCK_REFCOUNT_MASK) != 0) return;
    if (layout->flags & BLOCK_HAS_COPY_DISPOSE) layout->descriptor->dispose(layout);
    releaseAssociations(static_cast<id>(const_cast<void*>(block)));
    std::free(layout);
    countLiveObjects(-1);
}

}  // extern "C"

// After the root class (constructor 101), before any library that makes blocks.
__attribute__((constructor(102))) static void registerBlocks() { registerBlockClasses(); }
