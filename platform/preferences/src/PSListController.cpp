// PSListController: the settings list. Sections come from the group rows of
// `_specifiers`; cells are made per row and read their values through the
// row's target; detail rows push their controller.
#include "Preferences/PSListController.h"

#include <dlfcn.h>

#include <cstdlib>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Foundation.h"
#include "InPlace.h"
#include "Preferences/Driving.h"
#include "Preferences/PSSpecifier.h"
#include "Preferences/PSTableCell.h"
#include "Preferences/SpecifierLoader.h"
#include "Registration.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"

using objc::send;
using objc::sendSuper;
using preferences::detail::itemsOf;

namespace preferences {

namespace {

// Keeps a settings list as one flat array of specifiers and groups it into sections whenever the
// table or a caller asks. The data source counts through the `specifiers` message, which lets a
// subclass load its rows there, while look-ups by index or path read `_specifiers` as it stands
// and find nothing before it is filled. Values go to and from a preference domain named by the
// row. registerListController must run first: it sets this class pointer, which viewWillAppear
// needs for its super call and bundlePathOfClass as the end of its walk.
Class listControllerClass = nullptr;

PSListController* list(id self) { return objc::storage<PSListController>(self); }

// The ids are not owned, so a Section is good only while the specifiers array it was made from
// keeps its rows.
struct Section {
    id group = nil;  // nil for rows before the first group
    std::vector<id> rows;
};

// Each group row opens a section, even one that stays empty; rows before the first group go into a
// section with a nil group. For [A, G, B, H], with G and H groups, the result is {nil: A}, {G: B},
// {H: none}.
std::vector<Section> sectionsOf(id specifiers) {
    std::vector<Section> sections;
    for (id s : itemsOf(specifiers)) {
        if (send<NSInteger>(s, OBJC_SEL("cellType")) == PSGroupCell) {
            sections.push_back(Section{s, {}});
        } else {
            if (sections.empty()) sections.emplace_back();
            sections.back().rows.push_back(s);
        }
    }
    return sections;
}

// The data source asks through `specifiers`, so a subclass that loads its rows there gets the chance.
std::vector<Section> shownSections(id self) { return sectionsOf(send<id>(self, OBJC_SEL("specifiers"))); }
// Reads the stored array without sending `specifiers`, so it never sets off a subclass's loading
// and gives no sections until rows are stored.
std::vector<Section> loadedSections(id self) { return sectionsOf(list(self)->_specifiers); }

// --- life cycle -------------------------------------------------------------------

void loadView(id self, SEL) {
    id table =
        send<id>(objc::alloc("PSTableView"), OBJC_SEL("initWithFrame:style:"), uikit::screenBounds(), NSInteger(1));
    // adopt takes over the reference from alloc, so no further retain is made.
    list(self)->table = objc::adopt(table);
    send(table, OBJC_SEL("setDataSource:"), self);
    send(table, OBJC_SEL("setDelegate:"), self);
    // The table is the controller's view itself, not a subview of it. Its data source and delegate
    // are already set by now, so it can ask for rows as soon as it is shown.
    send(self, OBJC_SEL("setView:"), table);
}

id table(id self, SEL) { return list(self)->table; }

void viewWillAppear(id self, SEL, bool animated) {
    // The super call names listControllerClass and not the object's own class: for a subclass
    // instance, starting from its own class would find this same method again and never end.
    sendSuper(self, listControllerClass, OBJC_SEL("viewWillAppear:"), animated);
    // Coming back from a detail list: its changes may show in our rows.
    if (list(self)->hasAppeared && send<bool>(self, OBJC_SEL("shouldReloadSpecifiersOnResume"))) {
        send(self, OBJC_SEL("reloadSpecifiers"));
    }
    // Set after the check above, so the first appearance does not reload and each later one may.
    list(self)->hasAppeared = true;
}

// A subclass that returns false here keeps its rows as they are when the user comes back to the
// list.
bool shouldReloadSpecifiersOnResume(id, SEL) { return true; }

// --- rows -----------------------------------------------------------------------------

id specifiers(id self, SEL) { return list(self)->_specifiers; }

void setSpecifiers(id self, SEL, id specifiers) {
    list(self)->_specifiers = objc::retain(specifiers);
    // The new array is stored before the reload, because the reload makes the data source read it.
    send(list(self)->table, OBJC_SEL("reloadData"));
}

// Only the table is asked again: the same specifiers stay in place and no row file is read, but
// newly made cells read their values afresh.
void reloadSpecifiers(id self, SEL) { send(list(self)->table, OBJC_SEL("reloadData")); }

void reloadSpecifier(id self, SEL, id specifier) {
    id indexPath = send<id>(self, OBJC_SEL("indexPathForSpecifier:"), specifier);
    // A group row, or a specifier that is not in the list, has no table row to reload.
    if (!indexPath || send<NSInteger>(indexPath, OBJC_SEL("row")) == NSNotFound) return;
    send(list(self)->table, OBJC_SEL("reloadRowsAtIndexPaths:withRowAnimation:"), ns::array({indexPath}), NSInteger(5));
}

// The index counts the flat list, group rows included: in [G, A, B] index 1 is A, although A is
// row 0 of its section. An index out of range gives nil.
id specifierAtIndex(id self, SEL, NSInteger index) {
    id specifiers = list(self)->_specifiers;
    if (index < 0 || static_cast<std::size_t>(index) >= ns::count(specifiers)) return nil;
    return ns::at(specifiers, static_cast<std::size_t>(index));
}

NSInteger indexOfSpecifier(id self, SEL, id specifier) {
    const auto all = itemsOf(list(self)->_specifiers);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Compares identity, so an equal copy of a specifier is not found.
        if (all[i] == specifier) return static_cast<NSInteger>(i);
    }
    return NSNotFound;
}

id specifierForID(id self, SEL, id identifier) {
    for (id s : itemsOf(list(self)->_specifiers)) {
        id own = send<id>(s, OBJC_SEL("identifier"));
        // Both must be strings before their text is compared: the text of a non-string is empty,
        // so two of them would otherwise match.
        if (ns::isString(own) && ns::isString(identifier) && ns::textView(own) == ns::textView(identifier)) return s;
    }
    return nil;
}

id specifierAtIndexPath(id self, SEL, id indexPath) {
    if (!indexPath) return nil;
    NSInteger section = send<NSInteger>(indexPath, OBJC_SEL("section"));
    NSInteger row = send<NSInteger>(indexPath, OBJC_SEL("row"));
    auto sections = loadedSections(self);
    if (section < 0 || static_cast<std::size_t>(section) >= sections.size()) return nil;
    const auto& rows = sections[static_cast<std::size_t>(section)].rows;
    // This also turns away the path of a group row, whose row is NSNotFound and so lies past the
    // end of any section.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return nil;
    return rows[static_cast<std::size_t>(row)];
}

// The reverse of specifierAtIndexPath, and it must count in step with sectionsOf. For [A, G, B], A
// is row 0 of section 0, G is section 1 with row NSNotFound, and B is row 0 of section 1.
id indexPathForSpecifier(id self, SEL, id specifier) {
    if (!specifier) return nil;
    // Sections and rows counted as sectionsOf groups them, without making the groups.
    NSInteger section = -1, row = 0;
    for (id s : itemsOf(list(self)->_specifiers)) {
        if (send<NSInteger>(s, OBJC_SEL("cellType")) == PSGroupCell) {
            ++section;
            row = 0;
            // A group row heads its section and is no row of it.
            if (s == specifier) return uikit::indexPath(NSNotFound, section);
            continue;
        }
        if (section < 0) section = 0;
        if (s == specifier) return uikit::indexPath(row, section);
        ++row;
    }
    // An unknown specifier gets a path whose parts are both NSNotFound; nil comes back only for a
    // nil specifier. Callers therefore have to test the row as well as the path.
    return uikit::indexPath(NSNotFound, NSNotFound);
}

id specifiersInGroup(id self, SEL, NSInteger group) {
    // A fresh array for each call, so a caller may change it without touching the list. A group
    // out of range gives it back empty, not nil.
    id result = send<id>(objc::cls("NSMutableArray"), OBJC_SEL("array"));
    auto sections = loadedSections(self);
    if (group < 0 || static_cast<std::size_t>(group) >= sections.size()) return result;
    const Section& section = sections[static_cast<std::size_t>(group)];
    // The heading group row comes first, then its rows; the section before the first group has no
    // such row.
    if (section.group) send(result, OBJC_SEL("addObject:"), section.group);
    for (id row : section.rows) send(result, OBJC_SEL("addObject:"), row);
    return result;
}

// Counts sections, not group rows: [A, G, B] gives 2, since A forms a section of its own.
NSInteger numberOfGroups(id self, SEL) { return static_cast<NSInteger>(loadedSections(self).size()); }

// The folder of the module that holds the code of the controller's own class,
// as a device path: a settings bundle's controller finds its row files there.
std::string bundlePathOfClass(Class cls) {
    Dl_info own{};
    // Asks which library holds this very function, so that methods implemented in the framework
    // itself can be told from those of a settings bundle.
    dladdr(reinterpret_cast<void*>(&bundlePathOfClass), &own);
    // Goes from the most derived class upwards and stops before PSListController, so the nearest
    // class with code in another module decides.
    for (Class c = cls; c && c != listControllerClass; c = class_getSuperclass(c)) {
        unsigned count = 0;
        Method* methods = class_copyMethodList(c, &count);
        std::string found;
        for (unsigned i = 0; i < count && found.empty(); ++i) {
            Dl_info info{};
            if (!dladdr(reinterpret_cast<void*>(method_getImplementation(methods[i])), &info)) continue;
            // An implementation in this library says nothing about where the bundle lies, so the
            // next method is tried.
            if (!info.dli_fname || (own.dli_fname && std::string(info.dli_fname) == own.dli_fname)) continue;
            std::error_code error;
            // Symbolic links are resolved so that the folder is the one the file really lies in; a
            // path that cannot be resolved is skipped.
            auto module = std::filesystem::canonical(info.dli_fname, error);
            if (error) continue;
            if (auto path = device::devicePath(module.parent_path())) found = *path;
        }
        // class_copyMethodList hands over a malloc'd array. The loop above ends through `found`
        // and not by returning, so that it is freed on every path.
        std::free(methods);
        if (!found.empty()) return found;
    }
    return {};
}

id bundle(id self, SEL) {
    PSListController* l = list(self);
    // Looked up once and then kept. A bundle set beforehand prevents the search, and setting nil
    // makes the next call search again.
    if (!l->bundle) {
        std::string path = bundlePathOfClass(object_getClass(self));
        id found = path.empty() ? nil : send<id>(objc::cls("NSBundle"), OBJC_SEL("bundleWithPath:"), ns::string(path));
        // The main bundle stands in when no module folder was found or no bundle could be made
        // from it.
        l->bundle = objc::retain(found ? found : send<id>(objc::cls("NSBundle"), OBJC_SEL("mainBundle")));
    }
    return l->bundle;
}

void setBundle(id self, SEL, id bundle) { list(self)->bundle = objc::retain(bundle); }

id loadSpecifiersFromPlistName(id self, SEL, id name, id target) {
    std::string folder = ns::text(send<id>(send<id>(self, OBJC_SEL("bundle")), OBJC_SEL("bundlePath")));
    // For a bundle at /Demo.bundle and the name "Root" this gives /Demo.bundle/Root.plist.
    std::string path = folder + "/" + ns::text(name) + ".plist";
    std::string error;
    id plist = ns::readPropertyList(path, &error);
    if (!plist) {
        detail::log("cannot read row file " + path + ": " + error);
        return nil;
    }
    id specifiers = specifiersFromPlist(plist, target, &error);
    if (!specifiers) {
        detail::log("row file " + path + " has no rows: " + error);
        return nil;
    }
    // The title is set only once the rows have loaded, so a failed load leaves it alone. The rows
    // are returned but not stored: the caller has to put them in `_specifiers`.
    if (id title = ns::get(plist, "title"); ns::isString(title)) send(self, OBJC_SEL("setTitle:"), title);
    return specifiers;
}

id parentSpecifier(id self, SEL) { return list(self)->specifier; }
// openDetail sends this before the push, to tell a detail list which row opened it.
void setParentSpecifier(id self, SEL, id specifier) { list(self)->specifier = objc::retain(specifier); }

// --- values ------------------------------------------------------------------------------

// The row's domain ("defaults"), read in place: empty when it names none.
std::string_view domainOf(id specifier) { return ns::textView(property(specifier, "defaults")); }

id readPreferenceValue(id self, SEL, id specifier) {
    std::string_view domain = domainOf(specifier);
    id key = property(specifier, "key");
    if (!domain.empty() && ns::isString(key)) {
        // A stored value wins even when it stands for "off", since a false number is still an
        // object; the default serves only when nothing is stored.
        if (id stored = ns::PreferenceDomain::named(domain).object(ns::text(key))) return stored;
    }
    return property(specifier, "default");
}

void setPreferenceValue(id self, SEL, id value, id specifier) {
    std::string_view domain = domainOf(specifier);
    if (domain.empty()) return;  // a row of no domain keeps nothing
    id key = property(specifier, "key");
    // Without a string key nothing is written, and no notification is posted either.
    if (!ns::isString(key)) return;
    // The write comes before the notification, so a listener that reads the domain on hearing it
    // finds the new value.
    ns::PreferenceDomain::named(domain).setObject(ns::text(key), value);
    if (id name = property(specifier, "PostNotification"); ns::isString(name)) {
        CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), name, nullptr, nil, true);
    }
}

// --- table data source and delegate ---------------------------------------------------------

NSInteger numberOfSections(id self, SEL, id) { return static_cast<NSInteger>(shownSections(self).size()); }

NSInteger numberOfRowsInSection(id self, SEL, id, NSInteger section) {
    auto sections = shownSections(self);
    if (section < 0 || static_cast<std::size_t>(section) >= sections.size()) return 0;
    return static_cast<NSInteger>(sections[static_cast<std::size_t>(section)].rows.size());
}

id cellForRowAtIndexPath(id self, SEL, id tableView, id indexPath) {
    // This looks in `_specifiers`, while the section and row counts come from `specifiers`. A
    // subclass that overrides `specifiers` must store its array in `_specifiers` too, or the rows
    // it counts get the empty cell below.
    id specifier = send<id>(self, OBJC_SEL("specifierAtIndexPath:"), indexPath);
    if (!specifier) {
        // The table asked for a row that is gone: an empty cell keeps it going.
        return objc_autorelease(
            send<id>(objc::alloc("PSTableCell"), OBJC_SEL("initWithStyle:reuseIdentifier:"), NSInteger(0), nil));
    }
    // Reading the value may make the list reload rows; the table holds such
    // reloads back until this cell is made.
    id cell = objc_autorelease(newCellForSpecifier(specifier));
    // The new cell only holds its specifier; this call makes it read the value through the row's
    // getter.
    send(cell, OBJC_SEL("refreshCellContentsWithSpecifier:"), specifier);
    return cell;
}

id titleForHeaderInSection(id self, SEL, id, NSInteger section) {
    auto sections = shownSections(self);
    if (section < 0 || static_cast<std::size_t>(section) >= sections.size()) return nil;
    // A group row gets no cell, so its label is shown here as the section's header.
    return send<id>(sections[static_cast<std::size_t>(section)].group, OBJC_SEL("name"));
}

id titleForFooterInSection(id self, SEL, id, NSInteger section) {
    auto sections = shownSections(self);
    if (section < 0 || static_cast<std::size_t>(section) >= sections.size()) return nil;
    return property(sections[static_cast<std::size_t>(section)].group, "footerText");
}

void didSelectRowAtIndexPath(id self, SEL, id tableView, id indexPath) {
    id specifier = send<id>(self, OBJC_SEL("specifierAtIndexPath:"), indexPath);
    if (!specifier) return;
    // Button rows are settled first: one that also names a detail controller sends its action and
    // opens nothing.
    if (send<NSInteger>(specifier, OBJC_SEL("cellType")) == PSButtonCell) {
        id action = property(specifier, "action");
        if (ns::isString(action)) {
            SEL selector = NSSelectorFromString(action);
            id target = send<id>(specifier, OBJC_SEL("target"));
            // The row itself is the argument. An action the target does not respond to is passed
            // over, and the tap does nothing.
            if (objc::respondsTo(target, sel_getName(selector))) send(target, selector, specifier);
        }
    } else if (send<Class>(specifier, OBJC_SEL("detailControllerClass"))) {
        // Does nothing when the list is not inside a navigation controller.
        openDetail(self, specifier);
    }
}

}  // namespace

namespace detail {

void registerListController() {
    objc::ClassBuilder<PSListController> builder("PSListController", "UIViewController");
    // The strings are the names messages use and need not match the functions: "specifier" and
    // "setSpecifier:" reach the parent row, while "specifiers" is the list's own rows.
    builder.method("loadView", loadView)
        .method("table", table)
        .method("viewWillAppear:", viewWillAppear)
        .method("shouldReloadSpecifiersOnResume", shouldReloadSpecifiersOnResume)
        .method("specifiers", specifiers)
        .method("setSpecifiers:", setSpecifiers)
        .method("reloadSpecifiers", reloadSpecifiers)
        .method("reloadSpecifier:", reloadSpecifier)
        .method("specifierAtIndex:", specifierAtIndex)
        .method("indexOfSpecifier:", indexOfSpecifier)
        .method("specifierForID:", specifierForID)
        .method("specifierAtIndexPath:", specifierAtIndexPath)
        .method("indexPathForSpecifier:", indexPathForSpecifier)
        .method("specifiersInGroup:", specifiersInGroup)
        .method("numberOfGroups", numberOfGroups)
        .method("bundle", bundle)
        .method("setBundle:", setBundle)
        .method("loadSpecifiersFromPlistName:target:", loadSpecifiersFromPlistName)
        .method("specifier", parentSpecifier)
        .method("setSpecifier:", setParentSpecifier)
        .method("readPreferenceValue:", readPreferenceValue)
        .method("setPreferenceValue:specifier:", setPreferenceValue)
        .method("numberOfSectionsInTableView:", numberOfSections)
        .method("tableView:numberOfRowsInSection:", numberOfRowsInSection)
        .method("tableView:cellForRowAtIndexPath:", cellForRowAtIndexPath)
        .method("tableView:titleForHeaderInSection:", titleForHeaderInSection)
        .method("tableView:titleForFooterInSection:", titleForFooterInSection)
        .method("tableView:didSelectRowAtIndexPath:", didSelectRowAtIndexPath)
        .property("specifier", "T@\"PSSpecifier\",&,N,V_specifier")
        .property("table", "T@\"UITableView\",R,N");
    // From here on the super call and the bundle search have their class; both run only on
    // instances, which exist only after registration.
    listControllerClass = builder.registerClass();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Makes the C++ member reachable by name through the runtime, at its real offset and typed as
    // an object, so a subclass can fill `_specifiers` directly.
    objc::declareIvar(listControllerClass, "_specifiers", offsetof(PSListController, _specifiers), "@");
#pragma GCC diagnostic pop
}

}  // namespace detail
}  // namespace preferences
