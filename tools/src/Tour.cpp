/*
 * Holds the guided tour as one block of scenario text and hands it out by reference. The text runs
 * as a single story rather than as separate tests: sections lean on the app, screen and settings
 * that earlier ones left behind. Several sections change a setting, check the effect and set it
 * back, with a respring where the change needs one, so moving or dropping a section can break the
 * expectations after it.
 */
#include "Tour.h"

namespace sim {

// The string is built on the first call and lives until the program ends, so callers may keep the
// reference instead of copying the text.
const std::string& tourScript() {
    // Examples of carried state: the vertical drag leaves "Groceries" pushed, and the `swipe-back`
    // of the next section pops that very screen. The haptic section ends on Light because the
    // exclusion section expects a light tap. That last section leaves Notes excluded, so a section
    // put after it would find no recognizer there. The raw string ends at the first closing
    // parenthesis followed by a double quote, so a label such as "Lists (old)" would cut it short.
    static const std::string script = R"(
section Swipe back from anywhere
note A back swipe that starts in the middle of a pushed screen pops it, with a haptic tap.
launch Notes
tap "Groceries"
expect recognizer present
swipe-back from middle
expect popped
expect haptic light

section A vertical drag does not pop
note Only a horizontal swipe in the back direction starts the pop; scrolling and vertical drags are left alone.
tap "Groceries"
drag 200 300 215 700 over 0.4
expect not popped
expect haptic none

section Bring it back with an edge swipe
note After a pop, a swipe in from the trailing edge pushes the same screen back.
swipe-back
expect popped
edge-swipe trailing
expect pushed "Groceries"
expect haptic light

section Right-to-left apps
note In a right-to-left app (Qamus, in Arabic) back is a swipe to the left, and the restore edge is the left one.
launch Qamus
tap "كتاب"
swipe-back from middle
expect popped
expect haptic light
edge-swipe trailing
expect pushed "كتاب"

section Excluded apps
note Apps on the exclusion list (Reddit is on it from the start) keep their own back swipe from the edge, and still get the haptic tap.
launch Reddit
expect excluded com.reddit.Reddit
tap "Popular"
expect recognizer absent
swipe-back from middle
expect not popped
swipe-back from edge
expect popped
expect haptic light

section Messages and Messenger
note Messages lets the back swipe run together with its own pans and has no restore swipe; Messenger shares the pan only with a horizontal back swipe.
launch Messages
tap "Alice"
expect state shouldRecognizeSimultaneousGestures true
swipe-back from middle
expect popped
edge-swipe trailing
expect not pushed
launch Messenger
tap "Carol"
expect state shouldRecognizeSimultaneousGestures true
swipe-back from middle
expect popped

section SpringBoard off and on
note The home screen takes part only when the user allows it, from the next respring on.
launch SpringBoard
expect startup nothing
settings open
toggle springboardInjectionEnabled on
respring
launch SpringBoard
expect startup full
tap "Widgets"
swipe-back from middle
expect popped
settings open
toggle springboardInjectionEnabled off
respring

section The pane: master switch and respring
note The pane shows its name in the title, and its icon once the list scrolls past the header.
note Turning Wendlow off in the pane shows the Respring button; after the respring apps start without it.
settings open
settings scroll 200
expect title icon
settings scroll 0
expect respring-button hidden
toggle enabled off
expect default com.mavrello.wendlow enabled false
expect respring-button shown
expect row hapticFeedbackStrength disabled
respring
launch Notes
expect startup nothing
tap "Groceries"
swipe-back from middle
expect not popped
settings open
toggle enabled on
respring

section Haptic strength
note The strength is read at every tap: no respring needed.
settings open
choose hapticFeedbackStrength 2
expect default com.mavrello.wendlow hapticFeedbackStrength 2
launch Notes
tap "Groceries"
swipe-back from middle
expect popped
expect haptic heavy
settings open
toggle hapticFeedbackEnabled off
expect row hapticFeedbackStrength disabled
launch Notes
tap "Groceries"
swipe-back from middle
expect popped
expect haptic none
settings open
toggle hapticFeedbackEnabled on
choose hapticFeedbackStrength Light

section Exclusion list
note Putting Notes on the exclusion list in the pane takes the swipe from the middle out of it after a respring; its edge swipe still taps.
settings open
settings open-row "Choose Apps"
toggle "Notes" on
expect excluded com.example.notes
respring
launch Notes
expect startup haptic-only
tap "Groceries"
expect recognizer absent
swipe-back from middle
expect not popped
swipe-back from edge
expect popped
expect haptic light
)";
    return script;
}

}  // namespace sim
