// "inspect": what the tweak did to this process, as the runtime shows it —
// the recognizers on the screen's views, the attached properties, the
// methods and properties it installed, and its state record.
#pragma once

#include <nlohmann/json.hpp>

#include "objc/runtime.h"

namespace host {

struct AppHost;

nlohmann::json inspect(const AppHost& app);

// What start-up did, without the views: loaded tweaks, installed methods and
// properties, and the state record read from the loaded module.
nlohmann::json startupReport();

// The address of a variable of the loaded tweak's state record, or nullptr.
void* tweakVariable(const char* name);

// The first scroll view in a view's hierarchy, or nil.
id findScrollView(id view);

}  // namespace host
