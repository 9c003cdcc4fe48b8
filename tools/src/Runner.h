// Runs scenario steps on a booted device and says what happened.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <device/Device.h>

#include "Describe.h"
#include "Output.h"
#include "Scenario.h"

namespace sim {

struct Outcome {
    enum class Status { Done, Held, Failed, Error, Skipped };
    Step step;
    Status status = Status::Done;
    std::string said;   // the sentence printed for an action, or the check's words
    std::string seen;   // for a check: what the device showed
    std::vector<device::Event> events;

    bool isCheck() const { return step.kind == StepKind::Expect; }
    bool bad() const { return status == Status::Failed || status == Status::Error; }
};

struct Tally {
    int checks = 0;
    int held = 0;
    std::vector<Outcome> problems;  // failed checks and steps the device refused, in order
    void add(const Outcome& outcome);
    void merge(const Tally& other);
};

class Runner {
public:
    Runner(device::Device& device, Output& out);

    // Runs one step. Device errors become an Error outcome; nothing throws.
    Outcome run(const Step& step);
    // Runs steps in order. A failed check does not stop the run; a step the
    // device refuses does, since what follows would depend on it.
    std::vector<Outcome> runAll(const std::vector<Step>& steps);

    const Tally& tally() const { return tally_; }
    // Typed steps need no FILE:LINE in front of their problems.
    void setShowLocations(bool show) { showLocations_ = show; }
    // runAll stops before the next step once this is set (Ctrl-C).
    void setStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    std::optional<device::App>& current() { return current_; }

private:
    struct LastAction {
        bool valid = false;
        Screen before, after;
        std::vector<device::Event> events;
    };

    void act(const Step& step, Outcome& outcome);
    void check(const Step& step, Outcome& outcome);

    device::App& requireApp();
    Json ask(device::App& app, Json request);
    Screen screenOf(device::App& app);
    std::string nameOf(device::App& app);
    std::string appWords(const std::string& nameOrId);
    bool rightToLeft(device::App& app);
    std::vector<device::Event> eventsSinceMark();
    void mark();
    Json inspectCurrent();
    Json settingsState();
    Json settingsRows();
    Json findRow(const std::string& keyOrLabel, bool byLabel);
    std::string settingsChange(const Json& domainBefore, const Json& rowsBefore, const Json& stateBefore);
    void waitForSpringBoard(int previousPid);

    device::Device& device_;
    Output& out_;
    std::optional<device::App> current_;
    std::uint64_t mark_ = 0;
    LastAction last_;
    Tally tally_;
    bool paneOpen_ = false;
    bool showLocations_ = true;
    const std::atomic<bool>* stop_ = nullptr;
    std::vector<int> described_;  // processes whose start-up a sentence has told
    Json layoutCache_;  // bundle id → right-to-left
};

// The transcript of a run as JSON: files, steps, outcomes, events.
Json outcomeJson(const Outcome& outcome);

}  // namespace sim
