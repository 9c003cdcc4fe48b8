// Properties that the tweak attaches to UIKit's classes: a declared property
// plus two accessors whose storage is an association on the holder. Each
// getter's own address is the association key of its property.
#include "Tweak.h"

namespace wendlow {

namespace {

id pushBackEdgePanGestureRecognizer(id self, SEL) {
    return objc_getAssociatedObject(self, reinterpret_cast<const void*>(&pushBackEdgePanGestureRecognizer));
}
void setPushBackEdgePanGestureRecognizer(id self, SEL, id recognizer) {
    objc_setAssociatedObject(self, reinterpret_cast<const void*>(&pushBackEdgePanGestureRecognizer), recognizer,
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

id dismissPanGestureRecognizer(id self, SEL) {
    return objc_getAssociatedObject(self, reinterpret_cast<const void*>(&dismissPanGestureRecognizer));
}
void setDismissPanGestureRecognizer(id self, SEL, id recognizer) {
    objc_setAssociatedObject(self, reinterpret_cast<const void*>(&dismissPanGestureRecognizer), recognizer,
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

id poppedViewController(id self, SEL) {
    return objc_getAssociatedObject(self, reinterpret_cast<const void*>(&poppedViewController));
}
void setPoppedViewController(id self, SEL, id viewController) {
    objc_setAssociatedObject(self, reinterpret_cast<const void*>(&poppedViewController), viewController,
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
}

struct PropertyDescription {
    const char* name;
    const char* className;  // the declared type
    const char* setter;
    id (*getterImp)(id, SEL);
    void (*setterImp)(id, SEL, id);
};

const PropertyDescription& describe(AttachedProperty property) {
    static const PropertyDescription descriptions[] = {
        {"wendlow_pushBackPoppedVCEdgePanGestureRecognizer", "UIScreenEdgePanGestureRecognizer",
         "setWendlow_pushBackPoppedVCEdgePanGestureRecognizer:", &pushBackEdgePanGestureRecognizer,
         &setPushBackEdgePanGestureRecognizer},
        {"wendlow_dismissPanGestureRecognizer", "UIPanGestureRecognizer", "setWendlow_dismissPanGestureRecognizer:",
         &dismissPanGestureRecognizer, &setDismissPanGestureRecognizer},
        {"wendlow_poppedViewController", "UIViewController", "setWendlow_poppedViewController:",
         &poppedViewController, &setPoppedViewController},
    };
    return descriptions[static_cast<int>(property)];
}

// Zeroes scratch storage in a way the compiler keeps, though nothing reads it afterwards.
void wipe(char* buffer, unsigned size) {
    volatile char* bytes = buffer;
    for (unsigned i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace

void installAttachedProperty(Class cls, AttachedProperty property) {
    const PropertyDescription& description = describe(property);

    // The runtime keeps copies: this scratch storage is wiped right after each call.
    char type[128];  // @"ClassName"
    unsigned length = 0;
    type[length++] = '@';
    type[length++] = '"';
    for (const char* c = description.className; *c && length < sizeof type - 2; ++c) type[length++] = *c;
    type[length++] = '"';
    type[length] = '\0';
    objc_property_attribute_t attributes[] = {{"T", type}, {"&", ""}, {"N", ""}};
    class_addProperty(cls, description.name, attributes, 3);
    wipe(type, sizeof type);

    char getterTypes[] = "@@:";
    char setterTypes[] = "v@:@";
    class_addMethod(cls, sel_registerName(description.name), reinterpret_cast<IMP>(description.getterImp),
                    getterTypes);
    class_addMethod(cls, sel_registerName(description.setter), reinterpret_cast<IMP>(description.setterImp),
                    setterTypes);
    wipe(getterTypes, sizeof getterTypes);
    wipe(setterTypes, sizeof setterTypes);
}

}  // namespace wendlow
