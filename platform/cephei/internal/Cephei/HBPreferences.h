// HBPreferences for platform code: the storage of the class whose messages
// the public header of the same name describes.
#pragma once

#include "../../include/Cephei/HBPreferences.h"  // the phone's surface

#include "objc/message.h"

namespace cephei {
class PreferenceStore;
}

struct HBPreferences : NSObject {
    cephei::PreferenceStore* store = nullptr;  // shared per identifier; lives as long as the process
};
