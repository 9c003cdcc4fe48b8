// CepheiPrefs' start: the appearance settings, then the list controller that takes them.
#include "Registration.h"

__attribute__((constructor)) static void registerCepheiPrefs() {
    using namespace cepheiprefs::detail;
    registerAppearanceSettings();
    registerRootListController();
}
