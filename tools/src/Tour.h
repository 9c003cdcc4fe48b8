// The guided tour that `wendlow-sim demo` runs: every feature, one section each.
#pragma once

#include <string>

namespace sim {

// The tour in the scenario language; `section` lines start the features.
const std::string& tourScript();

}  // namespace sim
