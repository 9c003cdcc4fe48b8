// The Settings app: lists the PreferenceLoader entries installed on the
// device and, when one is opened, loads its bundle, creates the bundle's
// principal class and shows that pane inside the Settings navigation, which
// is itself inside an outer navigation controller (as on the phone).
#pragma once

#include "AppHost.h"

namespace host {

void startSettings(AppHost& app);
void addSettingsRequests(AppHost& app, ControlServer& server);

}  // namespace host
