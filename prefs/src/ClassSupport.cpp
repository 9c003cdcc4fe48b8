// Owned-property plumbing for the bundle's runtime-made classes.
#include "ClassSupport.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "objc/define.h"

namespace wendlowprefs {

namespace {

// Per class, its properties' instance variable names, for dealloc. The
// classes live for the life of the process, so this table does too.
std::map<Class, std::vector<std::string>>& ownedIvars() {
    static std::map<Class, std::vector<std::string>> table;
    return table;
}

// The accessor implementations find their instance variable by selector name:
// one getter and one setter implementation serve every property.
std::string ivarNameForGetter(SEL cmd) { return std::string("_") + sel_getName(cmd); }

std::string ivarNameForSetter(SEL cmd) {
    std::string name = sel_getName(cmd);  // "setTitleLabel:"
    std::string property = name.substr(3, name.size() - 4);
    property[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(property[0])));
    return "_" + property;
}

id getProperty(id self, SEL cmd) { return ivarValue(self, ivarNameForGetter(cmd).c_str()); }

void setProperty(id self, SEL cmd, id value) { setIvarValue(self, ivarNameForSetter(cmd).c_str(), value); }

}  // namespace

id ivarValue(id self, const char* ivarName) {
    if (!self) return nil;
    return object_getIvar(self, class_getInstanceVariable(object_getClass(self), ivarName));
}

void setIvarValue(id self, const char* ivarName, id value) {
    if (!self) return;
    Ivar ivar = class_getInstanceVariable(object_getClass(self), ivarName);
    if (!ivar) return;
    id old = object_getIvar(self, ivar);
    object_setIvar(self, ivar, objc_retain(value));
    objc_release(old);
}

void addOwnedProperties(Class cls, std::initializer_list<OwnedProperty> properties) {
    for (const OwnedProperty& p : properties) {
        class_addIvar(cls, p.ivarName, sizeof(id), 3, "@");
        objc::addMethod(cls, p.name, getProperty);
        objc::addMethod(cls, p.setter, setProperty);
        std::string type = std::string("@\"") + p.className + "\"";
        objc_property_attribute_t attributes[] = {
            {"T", type.c_str()}, {"&", ""}, {"N", ""}, {"V", p.ivarName}};
        class_addProperty(cls, p.name, attributes, 4);
        ownedIvars()[cls].push_back(p.ivarName);
    }
}

void releaseOwnedProperties(id self, Class cls) {
    auto it = ownedIvars().find(cls);
    if (it == ownedIvars().end()) return;
    for (const std::string& name : it->second) setIvarValue(self, name.c_str(), nil);
}

}  // namespace wendlowprefs
