// Method replacement.
//
// A class with its own method gets the replacement in place of that method's
// implementation; the previous implementation is what was there. A class that
// only inherits the selector gets a method of its own, and the previous
// implementation handed out is a small stub that looks the superclass's
// implementation up at each call and jumps to it with every argument
// register untouched, so a later change above the class (a replacement in
// the superclass, a method added between the two) is seen, as on the phone.
#include "substrate/substrate.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "Foundation/SystemLog.h"

namespace {

std::string describe(Class cls, SEL selector) {
    return std::string(class_isMetaClass(cls) ? "+[" : "-[") + class_getName(cls) + " " + sel_getName(selector) + "]";
}

// The class's own method for `selector`, not an inherited one.
Method ownMethod(Class cls, SEL selector) {
    unsigned count = 0;
    Method* list = class_copyMethodList(cls, &count);
    Method mine = nullptr;
    for (unsigned i = 0; i < count && !mine; ++i) {
        if (method_getName(list[i]) == selector) mine = list[i];
    }
    std::free(list);
    return mine;
}

// --- calling the superclass's implementation, looked up at call time ---------

struct SuperCall {
    Class cls;  // the hooked class: its superclass is asked at each call
    SEL selector;
};

#if defined(__x86_64__) && defined(__ELF__)
constexpr std::size_t kSuperStubs = 1024;
#define WL_SUPER_STUBS "1024"
#else
constexpr std::size_t kSuperStubs = 0;
#endif

SuperCall superCalls[kSuperStubs ? kSuperStubs : 1];
std::size_t superCallsUsed = 0;
std::mutex superCallsLock;

}  // namespace

// Called by the stubs with the stub's number; must not throw (nothing to
// unwind through) and leaves the arguments alone.
extern "C" __attribute__((visibility("hidden"))) IMP wl_superImplementation(std::size_t index) noexcept {
    const SuperCall& call = superCalls[index];
    return class_getMethodImplementation(class_getSuperclass(call.cls), call.selector);
}

#if defined(__x86_64__) && defined(__ELF__)
// Each stub is 16 bytes: it loads its number and enters the common part,
// which saves every argument register (the integer ones, %rax for variadic
// calls, %xmm0-7), asks wl_superImplementation for the target and jumps to
// it. Stack arguments and a struct-return pointer pass through untouched.
asm(R"(
    .text
    .p2align 4
    .local wl_superStubs
    .type wl_superStubs, @function
wl_superStubs:
    .set wl_stubIndex, 0
    .rept )" WL_SUPER_STUBS R"(
    .p2align 4
    movl $wl_stubIndex, %r11d
    jmp wl_superStubCommon
    .set wl_stubIndex, wl_stubIndex + 1
    .endr
    .size wl_superStubs, . - wl_superStubs

    .p2align 4
    .local wl_superStubCommon
    .type wl_superStubCommon, @function
wl_superStubCommon:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $192, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movdqu %xmm0, 64(%rsp)
    movdqu %xmm1, 80(%rsp)
    movdqu %xmm2, 96(%rsp)
    movdqu %xmm3, 112(%rsp)
    movdqu %xmm4, 128(%rsp)
    movdqu %xmm5, 144(%rsp)
    movdqu %xmm6, 160(%rsp)
    movdqu %xmm7, 176(%rsp)
    movl %r11d, %edi
    call wl_superImplementation
    movq %rax, %r11
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movdqu 64(%rsp), %xmm0
    movdqu 80(%rsp), %xmm1
    movdqu 96(%rsp), %xmm2
    movdqu 112(%rsp), %xmm3
    movdqu 128(%rsp), %xmm4
    movdqu 144(%rsp), %xmm5
    movdqu 160(%rsp), %xmm6
    movdqu 176(%rsp), %xmm7
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc
    .size wl_superStubCommon, . - wl_superStubCommon

    .section .note.GNU-stack,"",@progbits
    .text
)");
extern "C" char wl_superStubs[];
#endif

namespace {

// A previous implementation for `cls` that calls its superclass's
// implementation of `selector`; the inherited one as it is now when no stub is left.
IMP superCaller(Class cls, SEL selector, IMP inheritedNow) {
#if defined(__x86_64__) && defined(__ELF__)
    std::lock_guard guard(superCallsLock);
    for (std::size_t i = 0; i < superCallsUsed; ++i) {  // the same pair again: the same stub
        if (superCalls[i].cls == cls && superCalls[i].selector == selector) {
            return reinterpret_cast<IMP>(wl_superStubs + 16 * i);
        }
    }
    if (superCallsUsed < kSuperStubs) {
        superCalls[superCallsUsed] = {cls, selector};
        return reinterpret_cast<IMP>(wl_superStubs + 16 * superCallsUsed++);
    }
    ns::systemLog("MSHookMessageEx: out of super-call stubs; " + describe(cls, selector) +
                  " calls the implementation inherited at replacement time");
#endif
    (void)cls;
    (void)selector;
    return inheritedNow;
}

}  // namespace

extern "C" void MSHookMessageEx(Class cls, SEL selector, IMP replacement, IMP* previous) {
    if (previous) *previous = nullptr;
    if (!cls || !selector || !replacement) {
        ns::systemLog(std::string("MSHookMessageEx: refused a replacement without ") +
                      (!cls ? "class" : !selector ? "selector" : "implementation") + "; nothing replaced");
        return;
    }
    Method inherited = class_getInstanceMethod(cls, selector);
    if (!inherited) {
        ns::systemLog("MSHookMessageEx: " + describe(cls, selector) + " is not implemented; nothing replaced");
        return;
    }
    if (Method mine = ownMethod(cls, selector)) {
        // Written before the replacement is in place: it may run at once on another thread.
        if (previous) *previous = method_getImplementation(mine);
        method_setImplementation(mine, replacement);
        return;
    }
    // Inherited only: the class gets a method of its own, which the superclass
    // and sibling classes never see.
    if (previous) *previous = superCaller(cls, selector, method_getImplementation(inherited));
    class_addMethod(cls, selector, replacement, method_getTypeEncoding(inherited));
}
