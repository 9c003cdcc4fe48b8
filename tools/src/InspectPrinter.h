// The answer of an app's "inspect" request, laid out for reading: what
// start-up installed, the view controller stacks, and the views with their
// recognizers and attached properties.
#pragma once

#include <nlohmann/json.hpp>

#include "Output.h"

namespace sim {

void printInspect(Output& out, const nlohmann::json& report);

}  // namespace sim
