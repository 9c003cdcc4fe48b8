#include "substrate/substrate.h"
#include <cstdlib>
#include <string>

#include "Foundation/SystemLog.h"

extern "C" void MSHookMessageEx(Class cls, SEL selector, IMP replacement, IMP* previous) {
    if (previous) *previous = nullptr;
    if (!cls || !selector || !replacement) {
        ns::systemLog("MSHookMessageEx: refused a replacement without class, selector or implementation");
        return;
    }
    Method inherited = class_getInstanceMethod(cls, selector);
    if (!inherited) {
        ns::systemLog(std::string("MSHookMessageEx: -[") + class_getName(cls) + " " + sel_getName(selector) +
                      "] is not implemented; nothing replaced");
        return;
    }
    // The class's own method, if it has one: replace it in place.
    unsigned count = 0;
    Method* own = class_copyMethodList(cls, &count);
    Method mine = nullptr;
    for (unsigned i = 0; i < count; ++i) {
        if (method_getName(own[i]) == selector) mine = own[i];
    }
    std::free(own);
    if (mine) {
        IMP old = method_getImplementation(mine);
        if (previous) *previous = old;  // written before the replacement can run
        method_setImplementation(mine, replacement);
        return;
    }
    // Inherited only: the class gets a method of its own that calls through to the superclass.
    IMP superImp = method_getImplementation(inherited);
    if (previous) *previous = superImp;
    class_addMethod(cls, selector, replacement, method_getTypeEncoding(inherited));
}
