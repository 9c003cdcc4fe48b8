// The device's system log: one shared file, "/var/log/syslog" on the device,
// lines appended whole by every process ("<time> <process>[<pid>]: <text>").
// Without a device folder, lines go to standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "objc/runtime.h"

namespace ns {
void systemLog(std::string_view line);
// Name used for this process in log lines (default: executable name).
void setProcessName(std::string_view name);
// The lines of the device's system log, oldest first (empty without a device folder).
std::vector<std::string> readSystemLog();
}  // namespace ns

extern "C" {
// NSLog(@"format %@", object): formats like ns::format and writes one line.
void NSLog(const char* format, ...);
}
