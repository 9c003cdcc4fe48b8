// Layout anchors, constraints and the solver behind them.
#include "UIKit/NSLayoutConstraint.h"

#include <cmath>
#include <functional>
#include <optional>

#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "UIKit/UIApplication.h"
#include "objc/define.h"

namespace {

using objc::send;
using namespace uikit;

// The NSMutableArray of a view's active constraints hangs off the view itself,
// so it goes when the view goes.
char activeConstraintsKey;

// With create false this is a plain lookup that may answer nil, so merely reading a view's
// constraints does not attach an array to it. The address of the key identifies the association;
// its value is not used.
id constraintsArray(id view, bool create) {
    id array = objc_getAssociatedObject(view, &activeConstraintsKey);
    if (!array && create) {
        array = ns::mutableArray();
        objc_setAssociatedObject(view, &activeConstraintsKey, array, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
    return array;
}

// ---- anchors ----

id makeAnchor(const char* className, id item, NSInteger attribute) {
    // The class name picks the kind of anchor, but all kinds share the NSLayoutAnchor storage. The
    // reference from new is balanced by the autorelease below.
    id anchor = send<id>(objc::cls(className), "new");
    auto* a = objc::storage<NSLayoutAnchor>(anchor);
    // The item is held weakly, so keeping an anchor does not keep its view alive; once the view is
    // gone the anchor's item reads nil.
    a->item.reset(item);
    a->attribute = attribute;
    return objc_autorelease(anchor);
}

// Every constraint built here, from anchors or from the long class method, goes through this
// function. It starts out unattached: nothing reaches the solver until setActive puts it in its
// first item's array. Both items are weak references, which avoids a cycle, since the first item's
// array retains the constraint.
id makeConstraint(id first, NSInteger firstAttribute, NSInteger relation, id second, NSInteger secondAttribute,
                  double multiplier, double constant) {
    id constraint = send<id>(objc::cls("NSLayoutConstraint"), "new");
    auto* c = objc::storage<NSLayoutConstraint>(constraint);
    c->firstItem.reset(first);
    c->firstAttribute = firstAttribute;
    c->relation = relation;
    c->secondItem.reset(second);
    // Without a second item there is no second attribute to measure, whatever the caller passed.
    c->secondAttribute = second ? secondAttribute : kLayoutAttributeNotAnAttribute;
    c->multiplier = multiplier;
    c->constant = constant;
    return objc_autorelease(constraint);
}

// Resolves both anchors to their items at the time of the call, so the constraint does not depend
// on the anchors living on. A nil anchor yields nil rather than a constraint against nothing.
id anchorConstraint(NSLayoutAnchor* self, id other, NSInteger relation, double multiplier, double constant) {
    if (!other) return nil;
    auto* o = objc::storage<NSLayoutAnchor>(other);
    return makeConstraint(self->item.get(), self->attribute, relation, o->item.get(), o->attribute, multiplier,
                          constant);
}

id equalTo(NSLayoutAnchor* self, SEL, id other) { return anchorConstraint(self, other, kLayoutRelationEqual, 1, 0); }
id equalToConstant(NSLayoutAnchor* self, SEL, id other, double c) {
    return anchorConstraint(self, other, kLayoutRelationEqual, 1, c);
}
id greaterThan(NSLayoutAnchor* self, SEL, id other) {
    return anchorConstraint(self, other, kLayoutRelationGreaterThanOrEqual, 1, 0);
}
id greaterThanConstant(NSLayoutAnchor* self, SEL, id other, double c) {
    return anchorConstraint(self, other, kLayoutRelationGreaterThanOrEqual, 1, c);
}
id lessThan(NSLayoutAnchor* self, SEL, id other) {
    return anchorConstraint(self, other, kLayoutRelationLessThanOrEqual, 1, 0);
}
id lessThanConstant(NSLayoutAnchor* self, SEL, id other, double c) {
    return anchorConstraint(self, other, kLayoutRelationLessThanOrEqual, 1, c);
}

// Dimensions also take constants and multipliers.
id dimensionEqualToValue(NSLayoutAnchor* self, SEL, double c) {
    // With no second item the constant is the whole right-hand side, so a width anchor set to 120
    // means width = 120. The multiplier of 1 has nothing to scale.
    return makeConstraint(self->item.get(), self->attribute, kLayoutRelationEqual, nil, 0, 1, c);
}
id dimensionAtLeastValue(NSLayoutAnchor* self, SEL, double c) {
    return makeConstraint(self->item.get(), self->attribute, kLayoutRelationGreaterThanOrEqual, nil, 0, 1, c);
}
id dimensionAtMostValue(NSLayoutAnchor* self, SEL, double c) {
    return makeConstraint(self->item.get(), self->attribute, kLayoutRelationLessThanOrEqual, nil, 0, 1, c);
}
// Scales the other anchor's value: a width tied to a 300 point width with multiplier 0.5 comes out
// as 150.
id dimensionMultiplier(NSLayoutAnchor* self, SEL, id other, double m) {
    return anchorConstraint(self, other, kLayoutRelationEqual, m, 0);
}
id dimensionMultiplierConstant(NSLayoutAnchor* self, SEL, id other, double m, double c) {
    return anchorConstraint(self, other, kLayoutRelationEqual, m, c);
}

id anchorItem(NSLayoutAnchor* self, SEL) { return self->item.get(); }

// One getter is instantiated for each attribute, with the attribute and class fixed at compile
// time, because a method implementation receives only self and the selector. Each call makes a new
// anchor, so two reads of the same anchor property give different objects that describe the same
// edge.
template <NSInteger Attribute, const char* ClassName>
id viewAnchor(id self, SEL) {
    return makeAnchor(ClassName, self, Attribute);
}
// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char xAxis[] = "NSLayoutXAxisAnchor";
constexpr char yAxis[] = "NSLayoutYAxisAnchor";
constexpr char dimension[] = "NSLayoutDimension";

// ---- constraints ----

id constraintWithItem(id, SEL, id first, NSInteger firstAttribute, NSInteger relation, id second,
                      NSInteger secondAttribute, double multiplier, double constant) {
    return makeConstraint(first, firstAttribute, relation, second, secondAttribute, multiplier, constant);
}

// A view's frame is solved during its superview's layout, so the superview of the first item is
// marked. A view with no superview is marked itself.
void markForLayout(NSLayoutConstraint* c) {
    id first = c->firstItem.get();
    id parent = send<id>(first, "superview");
    send(parent ? parent : first, "setNeedsLayout");
}

bool isActive(NSLayoutConstraint* self, SEL) { return self->active; }
// The first item's array is the list of active constraints, and the flag mirrors membership in it.
// The flag is set before the array changes, and layout is requested last.
void setActive(NSLayoutConstraint* self, SEL, bool active) {
    id first = self->firstItem.get();
    // Setting the same state twice changes nothing, so a constraint is not added to the array a
    // second time. Without a living first item there is no view to hold the constraint.
    if (active == self->active || !first) return;
    self->active = active;
    if (active) {
        // The array's reference keeps an active constraint alive after its maker lets go of it.
        // The constraint is stored with the first item, which the solver relies on when it looks
        // for constraints.
        send(constraintsArray(first, true), "addObject:", static_cast<id>(self));
    } else {
        objc::Strong<> keepAlive = objc::retain(static_cast<id>(self));
        send(constraintsArray(first, false), "removeObject:", static_cast<id>(self));
    }
    markForLayout(self);
}

void activateConstraints(id, SEL, id constraints) {
    // Each constraint gets the setActive: message rather than a direct call, so replacements of
    // that method also see changes made in bulk.
    for (id c : ns::items(constraints)) send(c, "setActive:", true);
}
void deactivateConstraints(id, SEL, id constraints) {
    for (id c : ns::items(constraints)) send(c, "setActive:", false);
}

double constant(NSLayoutConstraint* self, SEL) { return self->constant; }
// Only an active constraint can move anything, so an inactive one just stores the number for when
// it is activated.
void setConstant(NSLayoutConstraint* self, SEL, double c) {
    self->constant = c;
    if (self->active) markForLayout(self);
}
double multiplier(NSLayoutConstraint* self, SEL) { return self->multiplier; }
id firstItem(NSLayoutConstraint* self, SEL) { return self->firstItem.get(); }
id secondItem(NSLayoutConstraint* self, SEL) { return self->secondItem.get(); }
NSInteger firstAttribute(NSLayoutConstraint* self, SEL) { return self->firstAttribute; }
NSInteger secondAttribute(NSLayoutConstraint* self, SEL) { return self->secondAttribute; }
NSInteger relation(NSLayoutConstraint* self, SEL) { return self->relation; }
float priority(NSLayoutConstraint* self, SEL) { return self->priority; }
void setPriority(NSLayoutConstraint* self, SEL, float p) { self->priority = p; }
id identifier(NSLayoutConstraint* self, SEL) { return self->identifier.get(); }
void setIdentifier(NSLayoutConstraint* self, SEL, id identifier) {
    // The copy keeps a mutable string passed by the caller from changing the identifier later. The
    // copy already carries a reference, which adopt takes over without retaining again.
    self->identifier = objc::adopt(send<id>(identifier, "copy"));
}

// The table is indexed by the attribute's number, so its order must follow that numbering: 0 is
// notAnAttribute and 10 is centerY. Numbers outside the table print as a question mark.
const char* attributeName(NSInteger a) {
    static const char* names[] = {"notAnAttribute", "left",     "right", "top",    "bottom", "leading",
                                  "trailing",       "width",    "height", "centerX", "centerY"};
    return a >= 0 && a <= 10 ? names[a] : "?";
}

// Builds the text in pieces and leaves out a multiplier of 1 and a constant of 0. A leading edge
// 16 points inside its parent's reads "leading == UIView:0x....leading + 16", followed by the
// active mark. Items are weak, so one that has gone prints as nil or, as the second item, is left
// out.
id description(NSLayoutConstraint* self, SEL) {
    // The sign of the relation carries its meaning: negative is at most, zero is equal, positive
    // is at least.
    const char* relation = self->relation == 0 ? "==" : self->relation < 0 ? "<=" : ">=";
    id first = self->firstItem.get();
    id second = self->secondItem.get();
    std::string text = ns::formatText("<NSLayoutConstraint:%p %s:%p.%s %s", static_cast<void*>(self),
                                      first ? object_getClassName(first) : "nil", static_cast<void*>(first),
                                      attributeName(self->firstAttribute), relation);
    if (second) {
        text += ns::formatText(" %s:%p.%s", object_getClassName(second), static_cast<void*>(second),
                               attributeName(self->secondAttribute));
        if (self->multiplier != 1) text += ns::formatText(" * %g", self->multiplier);
        // The sign is written apart from the number, so -8 reads "- 8" instead of "+ -8".
        if (self->constant != 0) text += ns::formatText(" %s %g", self->constant < 0 ? "-" : "+", std::fabs(self->constant));
    } else {
        text += ns::formatText(" %g", self->constant);
    }
    text += self->active ? "   (active)>" : ">";
    return ns::string(text);
}

// UIView's side: the constraints it holds, and the old way of adding them.
id viewConstraints(id self, SEL) {
    id array = constraintsArray(self, false);
    // Builds a separate array from the items, so the caller does not get the live list that
    // setActive changes.
    return array ? ns::array(ns::items(array)) : ns::array({});
}
// The receiving view is ignored: activation files the constraint under its first item, whichever
// view the message was sent to.
void addConstraint(id, SEL, id constraint) { send(constraint, "setActive:", true); }
// The class method's function uses neither its receiver nor its selector, so nil and nullptr do
// here.
void addConstraints(id, SEL, id constraints) { activateConstraints(nil, nullptr, constraints); }
void removeConstraint(id, SEL, id constraint) { send(constraint, "setActive:", false); }
void removeConstraints(id, SEL, id constraints) { deactivateConstraints(nil, nullptr, constraints); }

// ---- solving ----

// One axis of a view: what the constraints say about its edges, centre and length.
struct Axis {
    // An empty optional means no constraint spoke about that quantity, which differs from a value
    // of zero. Horizontally these are left, right, centre x and width; vertically top, bottom,
    // centre y and height.
    std::optional<double> minEdge, maxEdge, center, length;
};

// Leading and trailing as left and right for this layout direction.
NSInteger physical(NSInteger a, bool rightToLeft) {
    // Later steps only know left and right, so directional attributes must pass through here
    // before valueOf or record, both of which ignore leading and trailing.
    if (a == kLayoutAttributeLeading) return rightToLeft ? kLayoutAttributeRight : kLayoutAttributeLeft;
    if (a == kLayoutAttributeTrailing) return rightToLeft ? kLayoutAttributeLeft : kLayoutAttributeRight;
    return a;
}

bool isDirectional(NSInteger a) { return a == kLayoutAttributeLeading || a == kLayoutAttributeTrailing; }

// The value of an attribute of a rectangle (already physical).
double valueOf(CGRect r, NSInteger a) {
    // A rectangle at x 20 with width 100 answers 20 for left, 120 for right and 70 for centre x.
    switch (a) {
        case kLayoutAttributeLeft: return r.origin.x;
        case kLayoutAttributeRight: return r.origin.x + r.size.width;
        case kLayoutAttributeTop: return r.origin.y;
        case kLayoutAttributeBottom: return r.origin.y + r.size.height;
        case kLayoutAttributeWidth: return r.size.width;
        case kLayoutAttributeHeight: return r.size.height;
        case kLayoutAttributeCenterX: return r.origin.x + r.size.width / 2;
        case kLayoutAttributeCenterY: return r.origin.y + r.size.height / 2;
        default: return 0;
    }
}

// Files a value under its axis. A later value for the same quantity replaces the earlier one, so
// the order in which constraints are read decides between conflicting equalities.
void record(Axis& h, Axis& v, NSInteger a, double value) {
    switch (a) {
        case kLayoutAttributeLeft: h.minEdge = value; break;
        case kLayoutAttributeRight: h.maxEdge = value; break;
        case kLayoutAttributeWidth: h.length = value; break;
        case kLayoutAttributeCenterX: h.center = value; break;
        case kLayoutAttributeTop: v.minEdge = value; break;
        case kLayoutAttributeBottom: v.maxEdge = value; break;
        case kLayoutAttributeHeight: v.length = value; break;
        case kLayoutAttributeCenterY: v.center = value; break;
        default: break;
    }
}

// The rectangle of another item in the parent's coordinates: the parent's own
// space starts at zero; a sibling is where its frame says.
std::optional<CGRect> rectInParent(id item, id parent) {
    // Only the parent's size is used, because its origin is expressed in its own superview's
    // coordinates and would shift every child.
    if (item == parent) return CGRectMake(0, 0, objc::storage<UIView>(parent)->frame.size.width,
                                           objc::storage<UIView>(parent)->frame.size.height);
    if (uikit::isKindOf(item, "UIView") && objc::storage<UIView>(item)->superview == objc::storage<UIView>(parent)) {
        return objc::storage<UIView>(item)->frame;
    }
    // Items that are neither the parent nor one of its direct children have no rectangle in this
    // space, and apply then records nothing for them.
    return std::nullopt;
}

// Turns one active equality about `view` into a value for one of its attributes.
// `view` is the first item (view.a1 = other.a2 * m + c), or the second of a
// constraint that its parent holds (parent.a1 = view.a2 * m + c, so
// view.a2 = (parent.a1 - c) / m).
void apply(NSLayoutConstraint* c, id view, id parent, bool rightToLeft, Axis& h, Axis& v) {
    // Inactive constraints and inequalities add no values, so only equalities place a view.
    if (!c->active || c->relation != kLayoutRelationEqual) return;
    id first = c->firstItem.get();
    id second = c->secondItem.get();
    bool mirrored = rightToLeft && (isDirectional(c->firstAttribute) || isDirectional(c->secondAttribute));
    // Offsets along the reading direction flip with it. In a right-to-left layout, leading =
    // parent.leading + 16 in a 375 point wide parent becomes right = 375 - 16 = 359.
    double constant = mirrored ? -c->constant : c->constant;
    NSInteger a1 = physical(c->firstAttribute, rightToLeft);
    NSInteger a2 = physical(c->secondAttribute, rightToLeft);
    // Since setActive files a constraint under its first item, this branch serves the view's own
    // array and the branch below serves the parent's.
    if (first == view) {
        if (!second) {
            // A bare constant can only be a length; a position would need something to be measured
            // from. The unmirrored constant is used, as a length has no direction.
            if (a1 == kLayoutAttributeWidth || a1 == kLayoutAttributeHeight) record(h, v, a1, c->constant);
            return;
        }
        if (second == view) return;
        auto other = rectInParent(second, parent);
        if (other) record(h, v, a1, valueOf(*other, a2) * c->multiplier + constant);
    } else if (second == view && first == parent && c->multiplier != 0) {
        // Solves the equation backwards for the view. With parent.right = view.right + 16 and a
        // parent 375 wide, the view's right edge is (375 - 16) / 1 = 359. The test for a zero
        // multiplier above protects this division.
        auto other = rectInParent(first, parent);
        if (other) record(h, v, a2, (valueOf(*other, a1) - constant) / c->multiplier);
    }
}

// Two of edge, edge, centre and length fix an axis; with fewer, the view keeps
// its current (or intrinsic) length and what it had of its position.
void solveAxis(const Axis& a, double& origin, double& length, double naturalLength) {
    // The length goes in first so that the branches below can use it. Two edges then override it:
    // edges 16 and 359 with a length of 100 still give origin 16 and length 343. With a length
    // alone no branch runs, and the origin stays as it was.
    if (a.length) length = *a.length;
    if (a.minEdge && a.maxEdge) {
        origin = *a.minEdge;
        length = *a.maxEdge - *a.minEdge;
    } else if (a.minEdge && a.length) {
        origin = *a.minEdge;
    } else if (a.maxEdge && a.length) {
        origin = *a.maxEdge - length;
    } else if (a.center && a.length) {
        // A centre of 187.5 with a length of 100 puts the origin at 137.5.
        origin = *a.center - length / 2;
    } else if (a.minEdge && a.center) {
        origin = *a.minEdge;
        // The centre lies half a length from either edge: a near edge of 20 and a centre of 100
        // give a length of 160.
        length = 2 * (*a.center - *a.minEdge);
    } else if (a.maxEdge && a.center) {
        length = 2 * (*a.maxEdge - *a.center);
        origin = *a.maxEdge - length;
    } else if (a.minEdge) {
        // The branches with a length come earlier, so none was given here and the natural one
        // fills in.
        length = naturalLength;
        origin = *a.minEdge;
    } else if (a.maxEdge) {
        length = naturalLength;
        origin = *a.maxEdge - length;
    } else if (a.center) {
        length = naturalLength;
        origin = *a.center - length / 2;
    }
}

// An axis where nothing was recorded tells the solver to leave that axis alone.
bool hasAny(const Axis& a) { return a.minEdge || a.maxEdge || a.center || a.length; }

void forEachConstraint(id holder, const std::function<void(NSLayoutConstraint*)>& body) {
    id array = constraintsArray(holder, false);
    if (!array) return;
    for (id c : ns::items(array)) body(objc::storage<NSLayoutConstraint>(c));
}

}  // namespace

namespace uikit {

// Hands out the live array when there is one, so callers should treat it as read-only; otherwise
// an empty array stands in for nil.
id activeConstraintsOf(id view) {
    id array = view ? constraintsArray(view, false) : nil;
    return array ? array : ns::array({});
}

// Solves each direct child in one pass, in subview order, and does not descend into grandchildren.
// A constraint to a sibling reads the frame that sibling has at that moment: already updated if it
// comes earlier in the list, as it was before this pass if it comes later.
void solveConstraints(id parent) {
    auto* p = objc::storage<UIView>(parent);
    if (p->subviews.empty()) return;
    bool rightToLeft = uikit::layoutDirection() == 1;
    // The copy holds strong references, because the messages sent in the loop can run code that
    // adds or removes subviews, which would invalidate iteration over the parent's own vector.
    std::vector<objc::Strong<UIView>> children = p->subviews;
    for (auto& child : children) {
        id view = child.get();
        // Such a child keeps the frame it was given, though its siblings can still be measured
        // against it.
        if (child->translatesAutoresizingMaskIntoConstraints) continue;
        Axis h, v;
        // Constraints that the view holds, then those that its parent holds
        // about it. A sibling's constraint about this view places the
        // sibling, not this view, and is read when the sibling is solved.
        forEachConstraint(view, [&](NSLayoutConstraint* c) { apply(c, view, parent, rightToLeft, h, v); });
        // Both passes fill the same two axes, and the parent's constraints come second, so they
        // win when the two disagree.
        forEachConstraint(parent, [&](NSLayoutConstraint* c) { apply(c, view, parent, rightToLeft, h, v); });
        // A child that no usable constraint mentions keeps its frame and is not asked for its
        // intrinsic size.
        if (!hasAny(h) && !hasAny(v)) continue;
        CGRect frame = child->frame;
        // The current size is the fallback, replaced one dimension at a time by the intrinsic
        // size. A negative intrinsic dimension means the view has no preference there, so a
        // slider-like view could fix its height and keep its present width.
        CGSize natural = frame.size;
        if (objc::respondsTo(view, "intrinsicContentSize")) {
            CGSize intrinsic = send<CGSize>(view, "intrinsicContentSize");
            if (intrinsic.width >= 0) natural.width = intrinsic.width;
            if (intrinsic.height >= 0) natural.height = intrinsic.height;
        }
        // Origin and length are passed by reference into the local frame, so whatever an axis
        // leaves unsolved keeps its current value.
        solveAxis(h, frame.origin.x, frame.size.width, natural.width);
        solveAxis(v, frame.origin.y, frame.size.height, natural.height);
        // An unchanged frame sends nothing, so repeated layout passes over a settled hierarchy do
        // not trigger setFrame: again.
        if (!CGRectEqualToRect(frame, child->frame)) send(view, "setFrame:", frame);
    }
}

}  // namespace uikit

namespace uikit::detail {
void registerLayoutConstraints() {
    // The base class is registered first because the three classes after it name it as their
    // superclass.
    objc::ClassBuilder<NSLayoutAnchor>("NSLayoutAnchor", "NSObject")
        .method("constraintEqualToAnchor:", equalTo)
        .method("constraintEqualToAnchor:constant:", equalToConstant)
        .method("constraintGreaterThanOrEqualToAnchor:", greaterThan)
        .method("constraintGreaterThanOrEqualToAnchor:constant:", greaterThanConstant)
        .method("constraintLessThanOrEqualToAnchor:", lessThan)
        .method("constraintLessThanOrEqualToAnchor:constant:", lessThanConstant)
        .method("item", anchorItem)
        .registerClass();
    // The axis classes add no methods of their own; they differ from the base only in name.
    objc::ClassBuilder<NSLayoutAnchor>("NSLayoutXAxisAnchor", "NSLayoutAnchor").registerClass();
    objc::ClassBuilder<NSLayoutAnchor>("NSLayoutYAxisAnchor", "NSLayoutAnchor").registerClass();
    // Only dimensions accept a bare constant or a multiplier, so those selectors are not found on
    // the edge and centre anchors.
    objc::ClassBuilder<NSLayoutAnchor>("NSLayoutDimension", "NSLayoutAnchor")
        .method("constraintEqualToConstant:", dimensionEqualToValue)
        .method("constraintGreaterThanOrEqualToConstant:", dimensionAtLeastValue)
        .method("constraintLessThanOrEqualToConstant:", dimensionAtMostValue)
        .method("constraintEqualToAnchor:multiplier:", dimensionMultiplier)
        .method("constraintEqualToAnchor:multiplier:constant:", dimensionMultiplierConstant)
        .registerClass();
    // The active flag can be read under both isActive and active, through the same function.
    objc::ClassBuilder<NSLayoutConstraint>("NSLayoutConstraint", "NSObject")
        .classMethod("constraintWithItem:attribute:relatedBy:toItem:attribute:multiplier:constant:", constraintWithItem)
        .classMethod("activateConstraints:", activateConstraints)
        .classMethod("deactivateConstraints:", deactivateConstraints)
        .method("isActive", isActive)
        .method("active", isActive)
        .method("setActive:", setActive)
        .method("constant", constant)
        .method("setConstant:", setConstant)
        .method("multiplier", multiplier)
        .method("firstItem", firstItem)
        .method("secondItem", secondItem)
        .method("firstAttribute", firstAttribute)
        .method("secondAttribute", secondAttribute)
        .method("relation", relation)
        .method("priority", priority)
        .method("setPriority:", setPriority)
        .method("identifier", identifier)
        .method("setIdentifier:", setIdentifier)
        .method("description", description)
        .registerClass();

    // UIView must already be registered: the core classes do that at constructor priority 200,
    // ahead of this step at 300. The methods are added to the existing class, so its subclasses
    // inherit them.
    Class view = objc_getClass("UIView");
    objc::addMethod(view, "topAnchor", viewAnchor<kLayoutAttributeTop, yAxis>);
    objc::addMethod(view, "bottomAnchor", viewAnchor<kLayoutAttributeBottom, yAxis>);
    objc::addMethod(view, "centerYAnchor", viewAnchor<kLayoutAttributeCenterY, yAxis>);
    objc::addMethod(view, "leadingAnchor", viewAnchor<kLayoutAttributeLeading, xAxis>);
    objc::addMethod(view, "trailingAnchor", viewAnchor<kLayoutAttributeTrailing, xAxis>);
    objc::addMethod(view, "leftAnchor", viewAnchor<kLayoutAttributeLeft, xAxis>);
    objc::addMethod(view, "rightAnchor", viewAnchor<kLayoutAttributeRight, xAxis>);
    objc::addMethod(view, "centerXAnchor", viewAnchor<kLayoutAttributeCenterX, xAxis>);
    objc::addMethod(view, "widthAnchor", viewAnchor<kLayoutAttributeWidth, dimension>);
    objc::addMethod(view, "heightAnchor", viewAnchor<kLayoutAttributeHeight, dimension>);
    objc::addMethod(view, "constraints", viewConstraints);
    objc::addMethod(view, "addConstraint:", addConstraint);
    objc::addMethod(view, "addConstraints:", addConstraints);
    objc::addMethod(view, "removeConstraint:", removeConstraint);
    objc::addMethod(view, "removeConstraints:", removeConstraints);
    // Installs the solver as a function pointer; nothing here calls it directly, so without this
    // line constraints would be stored but not turned into frames.
    uikit::setLayoutEngine(&uikit::solveConstraints);
}
}  // namespace uikit::detail
