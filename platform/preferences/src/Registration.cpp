// The framework's start: its classes are registered from one constructor,
// superclasses first. UIKit and Foundation, which it links, are up by then.
#include "Registration.h"

#include "Foundation/SystemLog.h"

namespace preferences::detail {

void log(const std::string& line) { ns::systemLog("Preferences: " + line); }

}  // namespace preferences::detail

__attribute__((constructor)) static void registerPreferences() {
    using namespace preferences::detail;
    registerSpecifier();
    registerCells();
    registerTableView();
    registerListController();
}
