// The device's system log: one shared file, "/var/log/syslog" on the device,
// lines appended whole by every process ("<time> <process>[<pid>]: <text>").
// Without a device folder, lines go to standard error. NSLog (public, in
// NSObjCRuntime.h) writes here too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObjCRuntime.h"
#include "Foundation/StandInExport.h"

namespace ns FOUNDATION_STANDIN_EXPORT {
void systemLog(std::string_view line);
// Name used for this process in log lines (default: executable name).
void setProcessName(std::string_view name);
// The lines of the device's system log, oldest first (empty without a device folder).
std::vector<std::string> readSystemLog();
}  // namespace ns
