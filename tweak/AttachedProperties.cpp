// Properties that the tweak attaches to UIKit's classes: a declared property
// plus two accessors whose storage is an association on the holder. Each
// getter's own address is the association key of its property.
#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

void installAttachedProperty(Class cls, AttachedProperty property) {
    const PropertyDescription& description = describe(property);
    const char* typeCode = "@";

    // The runtime keeps copies: this scratch storage goes away right after each call.
    std::string type = std::string(typeCode) + "\"" + description.className + "\"";
    objc_property_attribute_t attributes[] = {{"T", type.c_str()}, {"&", ""}, {"N", ""}};
    class_addProperty(cls, description.name, attributes, 3);
    type.assign(type.size(), '\0');

    char encoding[1024];
    std::snprintf(encoding, sizeof encoding, "%s@:", typeCode);
    class_addMethod(cls, sel_registerName(description.name), reinterpret_cast<IMP>(description.getterImp), encoding);
    std::snprintf(encoding, sizeof encoding, "v@:%s", typeCode);
    class_addMethod(cls, sel_registerName(description.setter), reinterpret_cast<IMP>(description.setterImp), encoding);
    std::memset(encoding, 0, sizeof encoding);
}

}  // namespace wendlow
