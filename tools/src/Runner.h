// Runs scenario steps on a booted device and says what happened.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
    Json expected, observed;  // for a check: what it asked for and what was there, as data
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
    // runAll stops before the next step once this is set (Ctrl-C). A wait step
    // ends at once when `wakeDescriptor` becomes readable, as it does when the
    // flag is set; without one it looks at the flag every 50 ms.
    void setStopFlag(const std::atomic<bool>* stop, int wakeDescriptor = -1) {
        stop_ = stop;
        stopDescriptor_ = wakeDescriptor;
    }
    std::optional<device::App>& current() { return current_; }

    // Pictures (RunnerPictures.cpp). With a frames folder, every drag, back
    // swipe and edge swipe keeps a picture of each touch in a folder of its
    // own inside it (a step's own `frames DIR` wins); with a pictures folder,
    // every step that changes what is on the screen leaves a picture of it.
    void setFramesFolder(std::filesystem::path folder) { framesFolder_ = std::move(folder); }
    void setPicturesFolder(std::filesystem::path folder) { picturesFolder_ = std::move(folder); }
    int picturesKept() const { return picturesKept_; }

private:
    struct LastAction {
        bool valid = false;
        Screen before, after;
        std::vector<device::Event> events;
    };

    // What a check found: whether it held, and what was wanted and seen, in words.
    struct Verdict {
        bool held = false;
        std::string want, seen;  // in words
        Json expected, observed;  // as data, for --json
    };
    // An app brought to the front by `launch` or `settings open`.
    struct Arrival {
        device::App app;
        bool started = false;    // not running before the step
        bool firstSeen = false;  // no sentence has told its start-up yet
    };

    // Dispatch to one handler per step kind and per expectation kind.
    void act(const Step& step, Outcome& outcome);
    void check(const Step& step, Outcome& outcome);

    // Actions.cpp: steps that need no screen of their own.
    void actSection(const Step& step, Outcome& outcome);
    void actNote(const Step& step, Outcome& outcome);
    void actWait(const Step& step, Outcome& outcome);
    void actDefaultsWrite(const Step& step, Outcome& outcome);
    void actDefaultsDelete(const Step& step, Outcome& outcome);
    void actInspect(const Step& step, Outcome& outcome);
    void actLaunch(const Step& step, Outcome& outcome);
    void actQuit(const Step& step, Outcome& outcome);
    void actRespring(const Step& step, Outcome& outcome);
    // PaneActions.cpp: the Wendlow pane in Settings.
    void actSettingsOpen(const Step& step, Outcome& outcome);
    void actSettingsRows(const Step& step, Outcome& outcome);
    void actPane(const Step& step, Outcome& outcome);  // toggle, choose, scroll, open-row, back
    // Gestures.cpp: touches on the current app.
    void actGesture(const Step& step, Outcome& outcome);
    // RunnerPictures.cpp: pictures of the current app.
    void actScreenshot(const Step& step, Outcome& outcome);
    // Where a gesture step keeps its pictures, or empty.
    std::filesystem::path framesFolderFor(const Step& step) const;
    // Sends a gesture, keeping its pictures in `folder` when there is one; says where they went.
    Json askFilmed(device::App& app, Json request, const std::filesystem::path& folder, std::string& words);
    // After a step that changed the screen, when a run keeps a picture of every step; never throws.
    void keepPicture(const Step& step);

    // Checks.cpp.
    Verdict checkScreen(const Step& step);
    Verdict checkStack(const Step& step);
    Verdict checkPopped(const Step& step);
    Verdict checkPushed(const Step& step);
    Verdict checkHaptic(const Step& step);
    Verdict checkRecognizer(const Step& step);  // both the back swipe and the restore swipe
    Verdict checkTitle(const Step& step);
    Verdict checkRespringButton(const Step& step);
    Verdict checkRow(const Step& step);
    Verdict checkDefault(const Step& step);
    Verdict checkExcluded(const Step& step);
    Verdict checkRunning(const Step& step);
    Verdict checkLog(const Step& step);
    Verdict checkState(const Step& step);
    Verdict checkStartup(const Step& step);

    // Shared by the handlers.
    void say(Outcome& outcome, const std::string& sentence);
    // Starts a step that changes the device: events and the last action begin anew.
    void beginAction();
    // The app `open` gives becomes the current one; says whether it was running before.
    Arrival arrive(const std::function<device::App()>& open);
    // Records `app`'s screen as both the before and the after of the last action.
    Screen settle(device::App& app, Outcome& outcome);
    // Records the screens around an action and the events since it began.
    void finish(const Screen& before, const Screen& after, Outcome& outcome);
    const LastAction& needLast(const Step& step) const;

    device::App& requireApp();
    Json ask(device::App& app, Json request, std::chrono::milliseconds timeout = std::chrono::seconds(10));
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
    int stopDescriptor_ = -1;
    std::vector<int> described_;  // processes whose start-up a sentence has told
    Json layoutCache_;  // bundle id → right-to-left
    std::filesystem::path framesFolder_, picturesFolder_;
    int picturesKept_ = 0;
};

// The transcript of a run as JSON: files, steps, outcomes, events.
Json outcomeJson(const Outcome& outcome);

}  // namespace sim
