// Blocks, laid out as the block ABI lays them out, so that a block made here
// is a block to the phone's runtime and a block made by a compiler is one to
// ours.
//
//   id block = objc::makeBlock([self = objc::retain(self)] { ... });  // +1
//   objc::invokeBlock<void>(block);
//   objc_release(block);
//
// A block is an object: it answers retain, release and copy, and
// objc_retain / objc_release treat it as _Block_copy / _Block_release do.
// What the lambda captures is copied into the heap block by the block's copy
// helper and destroyed by its dispose helper when the last share goes.
//
// Freestanding, as message.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "objc/encoding.h"
#include "objc/message.h"
#include "objc/runtime.h"

extern "C" {

// The block flags this layer and the runtime read.
enum {
    BLOCK_DEALLOCATING = 0x0001,
    BLOCK_REFCOUNT_MASK = 0xfffe,  // the count of a heap block, in steps of 2
    BLOCK_NEEDS_FREE = 1 << 24,    // a heap block
    BLOCK_HAS_COPY_DISPOSE = 1 << 25,
    BLOCK_IS_GLOBAL = 1 << 28,
    BLOCK_HAS_SIGNATURE = 1 << 30,
};

// The descriptor every block points at. The helpers are present with
// BLOCK_HAS_COPY_DISPOSE; the signature follows them (or the size, without
// helpers) with BLOCK_HAS_SIGNATURE.
struct Block_descriptor {
    unsigned long reserved;
    unsigned long size;  // of the whole block, captures included
    void (*copy)(void* destination, const void* source);
    void (*dispose)(const void* block);
    const char* signature;
};

// The start of every block; what it captures follows.
struct Block_layout {
    void* isa;  // one of the _NSConcrete*Block classes
    volatile int32_t flags;
    int32_t reserved;
    void (*invoke)(void*, ...);
    Block_descriptor* descriptor;
};

// A heap copy of a stack block (+1), or another share in a heap block.
OBJC_EXPORT void* _Block_copy(const void* block);
OBJC_EXPORT void _Block_release(const void* block);

// The classes of blocks on the stack, in static storage and on the heap.
OBJC_EXPORT extern void* _NSConcreteStackBlock[32];
OBJC_EXPORT extern void* _NSConcreteGlobalBlock[32];
OBJC_EXPORT extern void* _NSConcreteMallocBlock[32];

}  // extern "C"

namespace objc {

namespace detail {

// A placement form of our own, so that no C++ library header is needed.
struct BlockPlacement {};

}  // namespace detail
}  // namespace objc

inline void* operator new(size_t, objc::detail::BlockPlacement, void* where) noexcept { return where; }
inline void operator delete(void*, objc::detail::BlockPlacement, void*) noexcept {}

namespace objc {
namespace detail {

template <class Fn>
struct BlockLiteral {
    Block_layout header;
    Fn function;
};

template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {};
template <class C, class R, class... Args>
struct CallableTraits<R (C::*)(Args...) const> {
    template <class Fn>
    static R invoke(BlockLiteral<Fn>* block, traits::RemoveCvRef<Args>... args) {
        return block->function(args...);
    }
    static constexpr const char* signature = BlockEncoding<R, traits::RemoveCvRef<Args>...>::value.c_str();
};
template <class C, class R, class... Args>
struct CallableTraits<R (C::*)(Args...)> : CallableTraits<R (C::*)(Args...) const> {};

template <class Fn>
struct BlockHelpers {
    static void copy(void* destination, const void* source) {
        const Fn& from = static_cast<const BlockLiteral<Fn>*>(source)->function;
        ::new (BlockPlacement{}, &static_cast<BlockLiteral<Fn>*>(destination)->function) Fn(from);
    }
    static void dispose(const void* block) {
        const_cast<BlockLiteral<Fn>*>(static_cast<const BlockLiteral<Fn>*>(block))->function.~Fn();
    }
    static inline Block_descriptor descriptor{0, sizeof(BlockLiteral<Fn>), &copy, &dispose,
                                              CallableTraits<Fn>::signature};
};

inline bool isBlock(id object) {
    void* isa = *reinterpret_cast<void**>(object);
    return isa == _NSConcreteMallocBlock || isa == _NSConcreteStackBlock || isa == _NSConcreteGlobalBlock;
}

// The block's signature, or null when it was made without one.
inline const char* blockSignature(const Block_layout* block) {
    if (!(block->flags & BLOCK_HAS_SIGNATURE)) return nullptr;
    if (block->flags & BLOCK_HAS_COPY_DISPOSE) return block->descriptor->signature;
    struct WithoutHelpers {
        unsigned long reserved;
        unsigned long size;
        const char* signature;
    };
    return reinterpret_cast<const WithoutHelpers*>(block->descriptor)->signature;
}

[[noreturn]] inline void blockMisuse(id object, const char* blockSignature, const char* callSignature) {
#if OBJC_DETAIL_RAISES_EXCEPTIONS
    if (!blockSignature) raiseNotABlock(object);
    raiseBlockMismatch(blockSignature, callSignature);
#else
    (void)object, (void)blockSignature, (void)callSignature;
    __builtin_abort();
#endif
}

}  // namespace detail

// A heap block (+1) that calls `function`, which it keeps a copy of.
template <class F>
id makeBlock(F&& function) {
    using Fn = traits::RemoveCvRef<F>;
    using Traits = detail::CallableTraits<Fn>;
    detail::BlockLiteral<Fn> literal{
        {_NSConcreteStackBlock, BLOCK_HAS_COPY_DISPOSE | BLOCK_HAS_SIGNATURE, 0,
         reinterpret_cast<void (*)(void*, ...)>(reinterpret_cast<void (*)()>(&Traits::template invoke<Fn>)), &detail::BlockHelpers<Fn>::descriptor},
        traits::forward<F>(function)};
    return reinterpret_cast<id>(_Block_copy(&literal));
}

// Calls a block with the given arguments; nil does nothing and returns zero.
// With OBJC_CHECKED_SENDS, anything but a block, or a call that does not
// match the block's signature, fails as a mismatched send does.
template <class R = void, class... Args>
R invokeBlock(id object, Args... args) {
    if (!object) return detail::zeroValue<R>();
    auto* block = reinterpret_cast<Block_layout*>(object);
#if defined(OBJC_CHECKED_SENDS)
    if (!detail::isBlock(object)) detail::blockMisuse(object, nullptr, nullptr);
    constexpr const char* call = BlockEncoding<R, detail::Arg<Args>...>::value.c_str();
    if (const char* signature = detail::blockSignature(block)) {
        if (!detail::encodingAccepts(signature, call, false)) detail::blockMisuse(object, signature, call);
    }
#endif
    auto invoke = reinterpret_cast<void (*)()>(block->invoke);  // through void(*)(): a deliberate cast
    return reinterpret_cast<R (*)(void*, detail::Arg<Args>...)>(invoke)(block, detail::unwrap(args)...);
}

}  // namespace objc
