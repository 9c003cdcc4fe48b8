// The registration steps of CepheiPrefs, run in this order by its one
// load-time constructor (Registration.cpp).
#pragma once

namespace cepheiprefs::detail {
void registerAppearanceSettings();
void registerRootListController();
}  // namespace cepheiprefs::detail
