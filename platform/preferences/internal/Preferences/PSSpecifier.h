// PSSpecifier: one row of a settings list. Its properties dictionary holds
// what the row description file gave it ("key", "default", "defaults",
// "PostNotification", "footerText", ...); its cell kind says how the row
// is drawn and whether it heads a section (PSGroupCell).
#pragma once

#include "../../include/Preferences/PSSpecifier.h"  // the phone's surface

#include "Preferences/StandInExport.h"
#include "objc/message.h"

struct PSSpecifier : NSObject {
    objc::Strong<> properties;  // NSMutableDictionary
    objc::Strong<> name;        // the row's label
    objc::Strong<> identifier;
    NSInteger cellType = PSGroupCell;
    Class detailControllerClass = nullptr;
    // Not owned: the list controller that is the target owns its specifiers.
    id target = nullptr;
    SEL getter = nullptr;
    SEL setter = nullptr;
    objc::Strong<> values;          // NSArray, for segment and list rows
    objc::Strong<> titleDictionary; // NSDictionary value -> title
};

namespace preferences PREFERENCES_STANDIN_EXPORT {

// The kind for a cell name of a row description file ("PSSwitchCell"), or -1.
NSInteger cellTypeNamed(const char* name);
// The name of a kind ("PSSwitchCell"), or "" for an unknown one.
const char* cellTypeName(NSInteger type);

// A property of a specifier, without a message (nil when absent).
id property(id specifier, const char* key);

}  // namespace preferences
