// The runner's pictures: the frames of a gesture, and a picture after every
// step of a run that asks for them (`demo --pictures`, `run --frames`).
#include "Pictures.h"
#include "Runner.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

bool isGesture(StepKind kind) {
    return kind == StepKind::Drag || kind == StepKind::SwipeBack || kind == StepKind::EdgeSwipe;
}

// Steps after which the screen may show something new.
bool changesScreen(StepKind kind) {
    switch (kind) {
    case StepKind::Launch: case StepKind::Quit: case StepKind::Tap: case StepKind::Drag:
    case StepKind::SwipeBack: case StepKind::EdgeSwipe: case StepKind::Scroll: case StepKind::Push:
    case StepKind::SettingsOpen: case StepKind::SettingsScroll: case StepKind::SettingsOpenRow:
    case StepKind::SettingsBack: case StepKind::Toggle: case StepKind::Choose: case StepKind::Respring:
        return true;
    default:
        return false;
    }
}

}  // namespace

void Runner::actScreenshot(const Step& step, Outcome& outcome) {
    device::App& app = requireApp();
    say(outcome, nameOf(app) + ": " + screenshotWords(takeScreenshot(app, step.text), screenOf(app).title));
}

fs::path Runner::framesFolderFor(const Step& step) const {
    if (!isGesture(step.kind)) return {};
    if (!step.frames.empty()) return step.frames;
    if (framesFolder_.empty()) return {};
    // One folder per gesture: "back-swipe-12-swipe-back-from-middle" for line 12 of back-swipe.scenario.
    return framesFolder_ / (fs::path(step.file).stem().string() + "-" + std::to_string(step.line) + "-" +
                            slugOf(step.source));
}

Json Runner::askFilmed(device::App& app, Json request, const fs::path& folder, std::string& words) {
    if (folder.empty()) return ask(app, request);
    FilmedGesture film(request);
    // A picture a touch takes longer than the touches alone.
    Json answer = ask(app, request, std::chrono::seconds(60));
    const auto kept = film.collect(answer, folder);
    words = std::to_string(kept.size() - 1) + " pictures and a strip of them in " + folder.string();
    return answer;
}

// Never fails the step: a picture that cannot be taken is said and skipped.
void Runner::keepPicture(const Step& step) {
    if (!changesScreen(step.kind)) return;
    try {
        // After a quit or a respring no app is in front: the home screen is.
        device::App app = current_ && current_->running() ? *current_ : device_.springBoard();
        takeScreenshot(app, picturesFolder_ / pictureName(picturesKept_ + 1, step.source));
        ++picturesKept_;
    } catch (const std::exception& e) {
        out_.line(out_.dim(std::string("    (no picture of this step: ") + e.what() + ")"));
    }
}

}  // namespace sim
