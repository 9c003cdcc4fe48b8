// Touches on the current app: tap, drag, swipe back, edge swipe, scroll, and
// the push step that stands in for a tap on a row that opens a screen.
#include "Runner.h"

#include "RunnerParts.h"

namespace sim {

namespace {

// The screen a gesture lands on.
struct Surface {
    bool rightToLeft = false;
    // These sizes stay in use when the app's answer gives no usable size, so a swipe can still be
    // worked out.
    double width = kDefaultWidth, height = kDefaultHeight;
};

// A step that has a point taps there; otherwise the app is asked to find the label.
Json tapRequest(const Step& step, const Surface&) {
    return step.hasPoint ? Json{{"cmd", "tap"}, {"x", step.x}, {"y", step.y}}
                         : Json{{"cmd", "tap"}, {"label", step.text}};
}

// A duration that is zero or below counts as not given and becomes 0.3. "steps" is sent only when
// it is nonzero, which leaves the choice to the app.
Json dragRequest(const Step& step, const Surface&) {
    Json request = {{"cmd", "drag"}, {"from", {step.x, step.y}}, {"to", {step.x2, step.y2}},
                    {"duration", step.seconds > 0 ? step.seconds : 0.3}};
    if (step.steps) request["steps"] = step.steps;
    return request;
}

Json swipeBackRequest(const Step& step, const Surface& surface) {
    if (step.word == "edge") return {{"cmd", "edge-swipe"}, {"edge", "leading"}};
    // A quick flick from a third of the way in, towards the trailing side.
    const bool rtl = surface.rightToLeft;
    // On a screen 400 wide the finger goes from 140 to 380, or from 260 to 20 when the layout runs
    // right to left. The two paths mirror each other, and both stay at half the height.
    double from = rtl ? surface.width * 0.65 : surface.width * 0.35;
    double to = rtl ? surface.width * 0.05 : surface.width * 0.95;
    return {{"cmd", "drag"}, {"from", {from, surface.height / 2}}, {"to", {to, surface.height / 2}}, {"duration", 0.2}};
}

Json edgeSwipeRequest(const Step& step, const Surface&) { return {{"cmd", "edge-swipe"}, {"edge", step.word}}; }

Json scrollRequest(const Step& step, const Surface&) { return {{"cmd", "scroll"}, {"dy", step.y}}; }

Json pushRequest(const Step& step, const Surface&) { return {{"cmd", "push"}, {"screen", step.text}}; }

// Turns a step into the request for the app without sending it. A kind that is not a gesture
// throws StepError rather than sending something meaningless.
Json gestureRequest(const Step& step, const Surface& surface) {
    switch (step.kind) {
    case StepKind::Tap: return tapRequest(step, surface);
    case StepKind::Drag: return dragRequest(step, surface);
    case StepKind::SwipeBack: return swipeBackRequest(step, surface);
    case StepKind::EdgeSwipe: return edgeSwipeRequest(step, surface);
    case StepKind::Scroll: return scrollRequest(step, surface);
    case StepKind::Push: return pushRequest(step, surface);
    default: throw StepError("this step cannot run here");
    }
}

}  // namespace

void Runner::actGesture(const Step& step, Outcome& outcome) {
    beginAction();
    device::App& app = requireApp();
    Surface surface;
    // The direction must be known before the request is built, because it decides which way a back
    // swipe runs.
    surface.rightToLeft = rightToLeft(app);
    Screen before = screenOf(app);
    Json answer = ask(app, {{"cmd", "screen"}});
    if (answer.contains("size") && answer["size"].is_array() && answer["size"].size() == 2) {
        surface.width = answer["size"][0].get<double>();
        surface.height = answer["size"][1].get<double>();
    }

    std::string pictures;
    // `before` is read ahead of this and `after` behind it, since the sentence is built from
    // comparing the two.
    askFilmed(app, gestureRequest(step, surface), framesFolderFor(step), pictures);
    Screen after = screenOf(app);
    finish(before, after, outcome);

    const bool rtl = surface.rightToLeft;
    Intent intent = intentOf(step, rtl);
    // Read only after finish(), which comes between the gesture and the use of last_.events.
    std::vector<std::string> taps = feedbackSeen(last_.events);
    std::string sentence = nameOf(app) + ": " + actionWords(step, before, rtl) + " \xE2\x80\x94 " +
                           changeWords(before, after, intent);
    // A back or restore gesture mentions haptics even when there were none, as their absence is
    // news there. Other gestures mention them only when some were seen.
    if (intent != Intent::Other || !taps.empty()) sentence += ", " + feedbackSentence(taps);
    if (!pictures.empty()) sentence += "; " + pictures;
    say(outcome, sentence);
}

}  // namespace sim
