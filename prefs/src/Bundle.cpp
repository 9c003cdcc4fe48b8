// The bundle's start: when the Settings app loads WendlowPrefs, its two
// controller classes are made, the base before the pane.
#include "BasePreferences.h"

__attribute__((constructor)) static void registerWendlowPrefsClasses() {
    wendlowprefs::registerBasePreferences();
    wendlowprefs::registerPrefsListController();
}
