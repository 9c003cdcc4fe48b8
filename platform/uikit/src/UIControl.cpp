// UIControl: targets and actions, and the tap hook of the touch driver.
#include "UIKit/UIControl.h"

#include <cstring>

#include "Foundation/NSCollections.h"
#include "ListClasses.h"
#include "objc/define.h"

namespace {

using objc::send;

// Stores a control's flags and its target entries, and turns control events into messages. A tap
// goes from `handleTap`, if the control is enabled, to `sendActionsForControlEvents:`, which picks
// the entries whose mask overlaps the events and passes each one to `sendAction:to:forEvent:`.
// That last step finds the receiver and calls it with the arguments its selector takes. The hops
// are messages by selector, so an override in a subclass takes part in them.
bool isEnabled(UIControl* self, SEL) { return self->enabled; }
void setEnabled(UIControl* self, SEL, bool enabled) { self->enabled = enabled; }
bool isSelected(UIControl* self, SEL) { return self->selected; }
void setSelected(UIControl* self, SEL, bool selected) { self->selected = selected; }
bool isHighlighted(UIControl* self, SEL) { return self->highlighted; }
void setHighlighted(UIControl* self, SEL, bool highlighted) { self->highlighted = highlighted; }

void addTarget(UIControl* self, SEL, id target, SEL action, NSUInteger events) {
    if (!action || !events) return;
    // Adding a live target with the same action again widens the mask of its entry: events 1 and
    // then 4 leave one entry with mask 5, called once per send even when both bits are raised.
    for (auto& t : self->targets) {
        if (t->target.get() == target && t->action == action) {
            t->events |= events;
            return;
        }
    }
    auto entry = std::make_unique<UIControlTarget>();
    entry->target.reset(target);
    entry->action = action;
    entry->events = events;
    // Recorded now because a nil read from `target` later can also mean that the target has gone;
    // the send path tells the two cases apart by this flag.
    entry->viaResponderChain = !target;
    self->targets.push_back(std::move(entry));
}

void removeTarget(UIControl* self, SEL, id target, SEL action, NSUInteger events) {
    auto& targets = self->targets;
    for (auto it = targets.begin(); it != targets.end();) {
        UIControlTarget& t = **it;
        // A nil target or a null action works as a wildcard, so passing both touches every entry.
        bool matches = (!target || t.target.get() == target) && (!action || t.action == action);
        // Only the given bits go: mask 5 without 1 stays as 4, and the entry is erased once no bit
        // is left.
        if (matches) t.events &= ~events;
        if (matches && t.events == 0) {
            // `erase` destroys the entry behind `t` and returns the next position, so this branch
            // must neither read `t` again nor advance.
            it = targets.erase(it);
        } else {
            ++it;
        }
    }
}

// A nil target means the first object up the responder chain that implements the action.
id resolveTarget(id control, id target, SEL action) {
    // An explicit target is not asked whether it implements the action; only the search up the
    // chain asks, starting with the control itself.
    if (target) return target;
    for (id responder = control; responder;
         responder = objc::respondsTo(responder, OBJC_SEL("nextResponder"))
                         ? send<id>(responder, OBJC_SEL("nextResponder"))
                         : nil) {
        if (send<bool>(responder, OBJC_SEL("respondsToSelector:"), action)) return responder;
    }
    return nil;
}

void sendActionToForEvent(UIControl* self, SEL, SEL action, id target, id event) {
    id receiver = resolveTarget(self, target, action);
    // With no taker in the chain, the action is dropped silently.
    if (!receiver) return;
    // Actions come in three shapes: no argument, the sender, the sender and the event.
    const char* name = sel_getName(action);
    // The colons in the selector give the shape: `tap` has none, `tap:` has one, `tap:event:` has
    // two.
    const char* colon = std::strchr(name, ':');
    if (!colon) {
        send<void>(receiver, action);
    } else if (!std::strchr(colon + 1, ':')) {
        send<void>(receiver, action, static_cast<id>(self));
    } else {
        send<void>(receiver, action, static_cast<id>(self), event);
    }
}

void sendActionsForControlEvents(UIControl* self, SEL, NSUInteger events) {
    // Targets may change while actions run; work from a copy of what matches now.
    std::vector<std::pair<objc::Strong<>, SEL>> calls;
    for (auto& t : self->targets) {
        if (!(t->events & events)) continue;
        if (!t->target.get() && !t->viaResponderChain) continue;  // its target is gone
        // Holding each target keeps it alive if an earlier action releases it. Entries for the
        // responder chain carry nil here and are resolved only when their turn comes.
        calls.emplace_back(objc::retain(t->target.get()), t->action);
    }
    // An action may drop the last other reference to the control while the loop still sends to it.
    objc::Strong<> keepAlive = objc::retain(static_cast<id>(self));
    for (auto& [target, action] : calls) {
        send<void>(self, OBJC_SEL("sendAction:to:forEvent:"), action, target.get(), static_cast<id>(nil));
    }
}

id allTargets(UIControl* self, SEL) {
    id set = ns::mutableArray();
    for (auto& t : self->targets) {
        // Entries without a live target, those for the responder chain among them, are left out.
        if (t->target.get()) send(set, OBJC_SEL("addObject:"), t->target.get());
    }
    return set;
}

NSUInteger allControlEvents(UIControl* self, SEL) {
    NSUInteger events = 0;
    for (auto& t : self->targets) events |= t->events;
    return events;
}

// The touch driver's tap: a plain control reports touch-up-inside.
void handleTap(UIControl* self, SEL) {
    // Asked by message, so an overridden `isEnabled` counts. The check guards taps only:
    // `sendActionsForControlEvents:` also works on a disabled control.
    if (!send<bool>(self, OBJC_SEL("isEnabled"))) return;
    // Both bits travel in one mask, so an entry registered for both is called once per tap.
    send(self, OBJC_SEL("sendActionsForControlEvents:"),
         uikit::kControlEventTouchUpInside | uikit::kControlEventPrimaryActionTriggered);
}

}  // namespace

namespace uikit::detail {
void registerControl() {
    objc::ClassBuilder<UIControl>("UIControl", "UIView")
        .method("isEnabled", isEnabled)
        .method("enabled", isEnabled)
        .method("setEnabled:", setEnabled)
        .method("isSelected", isSelected)
        .method("setSelected:", setSelected)
        .method("isHighlighted", isHighlighted)
        .method("setHighlighted:", setHighlighted)
        .method("addTarget:action:forControlEvents:", addTarget)
        .method("removeTarget:action:forControlEvents:", removeTarget)
        .method("sendAction:to:forEvent:", sendActionToForEvent)
        .method("sendActionsForControlEvents:", sendActionsForControlEvents)
        .method("allTargets", allTargets)
        .method("allControlEvents", allControlEvents)
        .method("_handleTap", handleTap)
        .registerClass();
}
}  // namespace uikit::detail
