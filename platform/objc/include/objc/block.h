// Blocks: callable objects that own what they capture until released.
//
//   id block = objc::makeBlock([self = objc::retain(self)] { ... });  // +1
//   objc::invokeBlock<void>(block);
//   objc_release(block);
//
// Captured Strong references are kept by the block and given up when the
// block is destroyed.
#pragma once

#include <type_traits>
#include <utility>

#include "objc/encoding.h"
#include "objc/message.h"
#include "objc/object.h"

namespace objc {

struct NSBlock : NSObject {
    void* callable = nullptr;
    void (*destroy)(void*) = nullptr;
    void* invoker = nullptr;
    const char* signature = nullptr;
    ~NSBlock() {
        if (destroy) destroy(callable);
    }
};

namespace detail {
id allocateBlock();  // +1, an empty NSBlock
[[noreturn]] void blockSignatureMismatch(const char* blockSignature, const char* callSignature);
[[noreturn]] void notABlock(id object);
// The class of every block; null until the first block is made.
extern Class blockClassObject;

template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {};
template <class C, class R, class... Args>
struct CallableTraits<R (C::*)(Args...) const> {
    using Result = R;
    template <class Fn>
    static R invoke(void* callable, std::decay_t<Args>... args) {
        return (*static_cast<Fn*>(callable))(args...);
    }
    static constexpr const char* signature() { return BlockEncoding<R, std::decay_t<Args>...>::value.c_str(); }
};
template <class C, class R, class... Args>
struct CallableTraits<R (C::*)(Args...)> : CallableTraits<R (C::*)(Args...) const> {};
}  // namespace detail

template <class F>
id makeBlock(F&& function) {
    using Fn = std::decay_t<F>;
    using Traits = detail::CallableTraits<Fn>;
    id object = detail::allocateBlock();
    auto* block = static_cast<NSBlock*>(object);
    block->callable = new Fn(std::forward<F>(function));
    block->destroy = [](void* callable) { delete static_cast<Fn*>(callable); };
    block->invoker = reinterpret_cast<void*>(&Traits::template invoke<Fn>);
    block->signature = Traits::signature();
    return object;
}

// Calls a block with the given arguments; nil does nothing and returns zero.
// Anything but a block, or a call that does not match the block's
// signature, throws objc::Exception.
template <class R = void, class... Args>
R invokeBlock(id object, Args... args) {
    if (!object) return detail::zeroValue<R>();
    if (object->isa != detail::blockClassObject) detail::notABlock(object);
    auto* block = static_cast<NSBlock*>(object);
    constexpr const char* call = BlockEncoding<R, detail::Arg<Args>...>::value.c_str();
    if (!encodingsMatch(block->signature, call)) detail::blockSignatureMismatch(block->signature, call);
    return reinterpret_cast<R (*)(void*, detail::Arg<Args>...)>(block->invoker)(block->callable,
                                                                                 detail::unwrap(args)...);
}

}  // namespace objc
