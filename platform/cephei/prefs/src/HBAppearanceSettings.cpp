// HBAppearanceSettings: the colours a settings list is drawn with.
#include "CepheiPrefs/HBRootListController.h"
#include "Registration.h"
#include "objc/define.h"

namespace {

HBAppearanceSettings* settings(id self) { return objc::storage<HBAppearanceSettings>(self); }

id tintColor(id self, SEL) { return settings(self)->tintColor; }
// Keeps a reference to the colour, as the getter hands out the stored object itself. Storing nil
// means no colour, and the list controller then leaves that part of its look alone.
void setTintColor(id self, SEL, id color) { settings(self)->tintColor = objc::retain(color); }
id separatorColor(id self, SEL) { return settings(self)->tableViewCellSeparatorColor; }
void setSeparatorColor(id self, SEL, id color) { settings(self)->tableViewCellSeparatorColor = objc::retain(color); }

}  // namespace

namespace cepheiprefs::detail {

void registerAppearanceSettings() {
    // In the property strings, & marks a retained value and N a nonatomic one, in line with the
    // setters above. No class pointer is kept, since no method here calls super.
    objc::ClassBuilder<HBAppearanceSettings>("HBAppearanceSettings", "NSObject")
        .method("tintColor", tintColor)
        .method("setTintColor:", setTintColor)
        .method("tableViewCellSeparatorColor", separatorColor)
        .method("setTableViewCellSeparatorColor:", setSeparatorColor)
        .property("tintColor", "T@\"UIColor\",&,N")
        .property("tableViewCellSeparatorColor", "T@\"UIColor\",&,N")
        .registerClass();
}

}  // namespace cepheiprefs::detail
