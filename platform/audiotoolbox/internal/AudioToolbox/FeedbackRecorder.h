// What the process played as haptic feedback: impact taps (UIKit's feedback
// generators) and system sounds. Kept in a list in the process, for tests,
// and written to the system log ("haptic: impact light (style 0)",
// "haptic: system sound 1519"), for the device to show.
#pragma once

#include <string>
#include <vector>

#include "AudioToolbox/StandInExport.h"

namespace feedback AUDIOTOOLBOX_STANDIN_EXPORT {

enum class Kind { Impact, Sound };

struct Entry {
    Kind kind;
    long value;           // impact style, or system sound identifier
    std::string process;  // the main bundle's identifier, else the process name
    bool operator==(const Entry&) const = default;
};

// Records one played feedback and logs it.
void record(Kind kind, long value);

std::vector<Entry> recorded();
void clear();

// "light", "medium", "heavy", else "style N".
std::string impactStyleName(long style);

}  // namespace feedback
