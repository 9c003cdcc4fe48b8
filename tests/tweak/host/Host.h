// The test host: a fresh process that starts like an app (its argv[0] is a
// device launch path), lets the loader bring the tweaks in and reports.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace host {

struct Options {
    std::string caseName;  // empty: report start-up only
    bool rightToLeft = false;
    // Nothing asks for the process's arguments or bundle before the loader
    // runs, and every file access of the start-up is reported.
    bool unprimed = false;
};

// Before the loader runs: layout direction and whatever a case needs in place first.
void prepare(const Options& options);

// A scripted case, run after start-up; its observations.
nlohmann::json runCase(const Options& options);

// The loaded Wendlow module's handle, or null.
void* tweakModule();

}  // namespace host
