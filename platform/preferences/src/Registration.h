// The registration steps of the framework's classes, run in this order by
// its one load-time constructor (Registration.cpp): specifiers, cells, the
// list's table, then the list controller that makes them.
#pragma once

#include <string>

#include "objc/runtime.h"

namespace preferences::detail {
void registerSpecifier();
void registerCells();
void registerTableView();
void registerListController();

// A line in the system log, prefixed with the framework's name.
void log(const std::string& line);
}  // namespace preferences::detail
