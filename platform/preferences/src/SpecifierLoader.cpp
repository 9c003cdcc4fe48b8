// Turns a row description file into specifiers.
#include "Preferences/SpecifierLoader.h"

#include "Foundation/Foundation.h"
#include "Preferences/PSSpecifier.h"
#include "Registration.h"
#include "objc/define.h"

using objc::send;

namespace preferences {

namespace {

// Builds one autoreleased specifier from a row's dictionary. A missing or mistyped entry never
// rejects the row: it falls back to a default or leaves its field unset. The index serves only the
// log lines.
id makeSpecifier(id item, std::size_t index, id target) {
    id specifier = objc_autorelease(send<id>(objc::alloc("PSSpecifier"), OBJC_SEL("init")));
    auto* s = objc::storage<PSSpecifier>(specifier);
    send(specifier, OBJC_SEL("setProperties:"), item);

    std::string cellName = ns::text(ns::get(item, "cell"));
    NSInteger type = cellTypeNamed(cellName.c_str());
    if (type < 0) {
        // A row that cannot be drawn as asked is still shown, as plain text.
        detail::log(ns::formatText("row %zu has unknown cell kind \"%s\"; shown as static text", index,
                                   cellName.c_str()));
        type = PSStaticTextCell;
    }
    s->cellType = type;

    if (id label = ns::get(item, "label"); ns::isString(label)) send(specifier, OBJC_SEL("setName:"), label);
    if (id identifier = ns::get(item, "id"); ns::isString(identifier)) {
        send(specifier, OBJC_SEL("setIdentifier:"), identifier);
    }

    // The class is looked up by name now, so it must be registered before the list is loaded;
    // otherwise the field stays null and the row is still made.
    if (id detailName = ns::get(item, "detail"); ns::isString(detailName)) {
        s->detailControllerClass = NSClassFromString(detailName);
        if (!s->detailControllerClass) {
            detail::log(ns::formatText("row %zu names detail class \"%s\", which does not exist", index,
                                       ns::text(detailName).c_str()));
        }
    }

    // Without a titles array the values double as titles: validValues (1, 2) alone is passed as
    // both arguments.
    id values = ns::get(item, "validValues");
    id titles = ns::get(item, "validTitles");
    if (ns::isArray(values)) {
        send(specifier, OBJC_SEL("setValues:titles:"), values, ns::isArray(titles) ? titles : values);
    }

    // Every row gets the same accessor pair, to be sent to the caller's target.
    s->target = target;
    s->getter = sel_registerName("readPreferenceValue:");
    s->setter = sel_registerName("setPreferenceValue:specifier:");
    return specifier;
}

}  // namespace

// Returns nil, with the reason in error if given, only when there is no items array; an empty one
// yields an empty, autoreleased array.
id specifiersFromPlist(id plist, id target, std::string* error) {
    id items = ns::get(plist, "items");
    if (!ns::isArray(items)) {
        if (error) *error = ns::isDictionary(plist) ? "no \"items\" array" : "the root is not a dictionary";
        return nil;
    }
    id specifiers = send<id>(objc::cls("NSMutableArray"), OBJC_SEL("array"));
    std::size_t index = 0;
    for (id item : ns::items(items)) {
        if (!ns::isDictionary(item)) {
            detail::log(ns::formatText("row %zu is not a dictionary; skipped", index));
        } else {
            send(specifiers, OBJC_SEL("addObject:"), makeSpecifier(item, index, target));
        }
        // Skipped rows count too, so logged numbers are zero-based positions in the plist: with a
        // string second of three items, the log says row 1 and the third keeps index 2, though it
        // lands at 1 in the result.
        ++index;
    }
    return specifiers;
}

}  // namespace preferences
