// Sentences that say what a step did, in the words of someone holding the phone:
//   Notes: swiped back from the middle of ‘Groceries’ — popped to ‘Notes’, haptic tap: light impact
// Built only from what the device answered (the screen before and after, the
// events since the step began), so they never claim more than was seen.
#pragma once

#include <string>
#include <vector>

#include <device/Device.h>

#include "Scenario.h"

namespace sim {

struct Screen {
    std::string title;
    std::vector<std::string> stack;  // root first
};

// ‘Title’, the way titles appear in every sentence.
std::string inQuotes(const std::string& title);

// "light impact", "system sound 1519"; empty for events that are not a tap.
std::string feedbackWords(const device::Event& event);
std::vector<std::string> feedbackSeen(const std::vector<device::Event>& events);
// "haptic tap: light impact", "no haptic tap", "2 haptic taps: light impact, light impact".
std::string feedbackSentence(const std::vector<std::string>& taps);
// Whether the taps seen are exactly what `expect haptic WORD` asks for.
bool feedbackMatches(const std::string& word, const std::vector<std::string>& taps);
// What `expect haptic WORD` asks for, in the same words as feedbackSentence.
std::string feedbackWanted(const std::string& word);

enum class Intent { Back, Restore, Other };
Intent intentOf(const Step& step, bool rightToLeft);

// "swiped back from the middle of ‘Groceries’", "dragged down 300 points on ‘Groceries’".
std::string actionWords(const Step& step, const Screen& before, bool rightToLeft);
// "popped to ‘Notes’", "not popped, still on ‘Groceries’", "‘Groceries’ came back".
std::string changeWords(const Screen& before, const Screen& after, Intent intent);

// True when `after` is `before` less its top screen.
bool poppedOne(const Screen& before, const Screen& after);
// True when `after` is `before` plus one screen on top.
bool pushedOne(const Screen& before, const Screen& after);

// What the tweak's start-up did in a process, from the gate's outcome
// ("full", "haptic only", "switched off", ...): "Wendlow is active".
std::string startupWords(const std::string& outcome);
// Whether an outcome is what `expect startup full|haptic-only|nothing` asks for.
bool startupMatches(const std::string& word, const std::string& outcome);

// A stored value as the user would say it: "enabled = false", "removed enabled".
std::string storedWords(const std::string& key, const Json& value);
// What changed between two readings of a domain: "stored enabled = false",
// "added com.example.notes to blacklistedApps (9 in all)"; empty when nothing did.
std::string storedChange(const Json& before, const Json& after);

std::string stackWords(const std::vector<std::string>& stack);  // ‘Notes’ › ‘Groceries’

}  // namespace sim
