// objc_msgSend and its relatives for x86-64 (System V).
//
// A send reads the receiver's class cache as dispatch.h lays it out and jumps
// to the implementation with every argument register as the caller left it:
//
//   class + 24    the class's cache (never null: an empty class has a shared
//                 empty cache whose slots are all null)
//   class + 32    that cache's mask, home slots - 1 (read before the cache;
//                 dispatch.h says why that order is safe)
//   class + 40    the superclass (super sends start there)
//   cache + 16    the slots, 8 bytes each, each the address of a method
//                 record: a real one, or the shared empty record (selector
//                 null), so that a probe reads a record without first
//                 testing the slot
//   record + 0    its selector; + 8 its implementation; + 16 its class
//                 (null: the selector is known to be unimplemented)
//
// A selector's home slot is (bits 32 and up of selector * 0x9e3779b1, sign-
// extended) & mask; the probe moves on slot by slot, never wrapping: the
// cache ends with a slot that always holds the empty record. A slot is
// published after the record it points at is complete, records are never
// freed and never change selector, and x86-64 keeps loads in order, so
// whatever record a probe finds for its selector was the class's answer at
// some moment of the send.
//
// The hit is the straight line: nothing but the probe's first compare is
// tested between entry and the jump, and the jump reads the implementation
// from the record itself. Collisions and misses are out of line, after it.
// A null selector matches the empty record, whose implementation raises
// "unrecognized selector" as the slow path would.

// Only r10 and r11 are used while probing: every other register may carry an
// argument (rax carries the vector-register count of a variadic call).
//
// On a miss the argument registers (rdi rsi rdx rcx r8 r9 rax xmm0-7) are
// saved, objc_wl_lookUpImp finds the implementation (filling the cache), and
// the registers are restored before the jump. objc_wl_lookUpImp never throws:
// for a selector that nobody implements it hands back an implementation that
// raises, so no exception ever unwinds through the frame below.
//
// A message to nil returns zero in rax, rdx, xmm0 and xmm1. The _stret forms
// (for structs returned in memory: the result's address in rdi, the receiver
// in rsi, the selector in rdx) leave the result's memory as it was and return
// its address; the calling layer zeroes results of messages to nil itself.

#if defined(__x86_64__) && defined(__ELF__)

    .text

// The saving frame: rbp, then 7 integer registers and 8 vector registers.
#define SAVE_AREA 192

// LOOKUP receiver, selector, stret: calls objc_wl_lookUpImp(receiver,
// selector, r11 = class to search, stret) with the argument registers saved,
// and leaves the implementation in r11.
.macro LOOKUP receiver, selector, stret
    pushq   %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbp, 0
    movq    %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq    $SAVE_AREA, %rsp
    movq    %rdi, 0(%rsp)
    movq    %rsi, 8(%rsp)
    movq    %rdx, 16(%rsp)
    movq    %rcx, 24(%rsp)
    movq    %r8, 32(%rsp)
    movq    %r9, 40(%rsp)
    movq    %rax, 48(%rsp)
    movdqa  %xmm0, 64(%rsp)
    movdqa  %xmm1, 80(%rsp)
    movdqa  %xmm2, 96(%rsp)
    movdqa  %xmm3, 112(%rsp)
    movdqa  %xmm4, 128(%rsp)
    movdqa  %xmm5, 144(%rsp)
    movdqa  %xmm6, 160(%rsp)
    movdqa  %xmm7, 176(%rsp)
    movq    \receiver, %rdi
    movq    \selector, %rsi
    movq    %r11, %rdx
    movl    $\stret, %ecx
    call    objc_wl_lookUpImp@PLT
    movq    %rax, %r11
    movq    0(%rsp), %rdi
    movq    8(%rsp), %rsi
    movq    16(%rsp), %rdx
    movq    24(%rsp), %rcx
    movq    32(%rsp), %r8
    movq    40(%rsp), %r9
    movq    48(%rsp), %rax
    movdqa  64(%rsp), %xmm0
    movdqa  80(%rsp), %xmm1
    movdqa  96(%rsp), %xmm2
    movdqa  112(%rsp), %xmm3
    movdqa  128(%rsp), %xmm4
    movdqa  144(%rsp), %xmm5
    movdqa  160(%rsp), %xmm6
    movdqa  176(%rsp), %xmm7
    leave
    .cfi_def_cfa %rsp, 8
    .cfi_restore %rbp
.endm

// PROBE_HIT selector, next: the first probe of \selector in the cache of the
// class in r11. Leaves the cache in r11 and the home slot's record in r10,
// and goes to \next unless the record is for \selector.
.macro PROBE_HIT selector, next
    imulq   $-0x61c8864f, \selector, %r10   // 0xffffffff9e3779b1
    shrq    $32, %r10
    andq    32(%r11), %r10
    movq    24(%r11), %r11
    movq    16(%r11, %r10, 8), %r10
    cmpq    (%r10), \selector
    jne     \next
.endm

// PROBE_NEXT selector, miss, hit: the rest of the probe, after the home
// slot's record (r10, in the cache in r11) was not for \selector. The empty
// record ends the probe at \miss. Otherwise the home slot is found again,
// with the mask the cache itself holds, and the probe walks on from there;
// a match goes to \hit with the record in r10.
.macro PROBE_NEXT selector, miss, hit
    cmpq    $0, (%r10)
    je      \miss
    imulq   $-0x61c8864f, \selector, %r10
    shrq    $32, %r10
    andq    (%r11), %r10
    leaq    16(%r11, %r10, 8), %r11
1:
    movq    (%r11), %r10
    cmpq    (%r10), \selector
    je      \hit
    cmpq    $0, (%r10)
    je      \miss
    addq    $8, %r11
    jmp     1b
.endm

// Each entry starts on a 64-byte line, and the build keeps every jump inside
// a 32-byte window (many x86 cores do not keep a straddling jump decoded), so
// the hit path's speed does not change with where the linker puts it.
.macro ENTRY name
    .globl  \name
    .type   \name, @function
    .p2align 6
\name:
    .cfi_startproc
.endm

.macro END name
    .cfi_endproc
    .size   \name, . - \name
.endm

// id objc_msgSend(id self, SEL op, ...)
ENTRY objc_msgSend
    testq   %rdi, %rdi
    je      .Lnil
    movq    (%rdi), %r11
    PROBE_HIT %rsi, .Lnext
.Lhit:
    jmpq    *8(%r10)
.Lnext:
    PROBE_NEXT %rsi, .Lmiss, .Lhit
.Lmiss:
    movq    (%rdi), %r11
    LOOKUP  %rdi, %rsi, 0
    jmp     *%r11
.Lnil:
    xorl    %eax, %eax
    xorl    %edx, %edx
    xorps   %xmm0, %xmm0
    xorps   %xmm1, %xmm1
    ret
END objc_msgSend

// void objc_msgSend_stret(void* result, id self, SEL op, ...)
// The record of an unimplemented selector (and the empty record) counts as a
// miss here: their raising implementation takes the receiver in rdi.
ENTRY objc_msgSend_stret
    testq   %rsi, %rsi
    je      .Lnil_stret
    movq    (%rsi), %r11
    PROBE_HIT %rdx, .Lnext_stret
.Lhit_stret:
    cmpq    $0, 16(%r10)
    je      .Lmiss_stret
    jmpq    *8(%r10)
.Lnext_stret:
    PROBE_NEXT %rdx, .Lmiss_stret, .Lhit_stret
.Lmiss_stret:
    movq    (%rsi), %r11
    LOOKUP  %rsi, %rdx, 1
    jmp     *%r11
.Lnil_stret:
    movq    %rdi, %rax
    ret
END objc_msgSend_stret

// id objc_msgSendSuper2(struct objc_super* super, SEL op, ...)
// super->receiver is the receiver; the search starts at the superclass of
// super->super_class, the class whose implementation is making the call.
ENTRY objc_msgSendSuper2
    cmpq    $0, (%rdi)
    je      .Lnil
    movq    8(%rdi), %r11
    movq    40(%r11), %r11
    testq   %r11, %r11
    je      .Lmiss_super
    PROBE_HIT %rsi, .Lnext_super
.Lhit_super:
    movq    (%rdi), %rdi
    jmpq    *8(%r10)
.Lnext_super:
    PROBE_NEXT %rsi, .Lmiss_super, .Lhit_super
.Lmiss_super:
    movq    8(%rdi), %r11
    movq    40(%r11), %r11
    movq    (%rdi), %rdi
    LOOKUP  %rdi, %rsi, 0
    jmp     *%r11
END objc_msgSendSuper2

// void objc_msgSendSuper2_stret(void* result, struct objc_super* super, SEL op, ...)
ENTRY objc_msgSendSuper2_stret
    cmpq    $0, (%rsi)
    je      .Lnil_stret
    movq    8(%rsi), %r11
    movq    40(%r11), %r11
    testq   %r11, %r11
    je      .Lmiss_super_stret
    PROBE_HIT %rdx, .Lnext_super_stret
.Lhit_super_stret:
    cmpq    $0, 16(%r10)
    je      .Lmiss_super_stret
    movq    (%rsi), %rsi
    jmpq    *8(%r10)
.Lnext_super_stret:
    PROBE_NEXT %rdx, .Lmiss_super_stret, .Lhit_super_stret
.Lmiss_super_stret:
    movq    8(%rsi), %r11
    movq    40(%r11), %r11
    movq    (%rsi), %rsi
    LOOKUP  %rsi, %rdx, 1
    jmp     *%r11
END objc_msgSendSuper2_stret

#endif

    .section .note.GNU-stack, "", @progbits
