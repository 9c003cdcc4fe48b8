// PSListController: a settings list. Its rows are specifiers (`_specifiers`,
// in display order); group specifiers (PSGroupCell) start sections, their
// "footerText" is the section's footer, and rows before the first group form
// a section of their own. The list is a UITableView (`table`) whose data
// source and delegate are the controller.
//
// Values: a row's cell reads through the row's getter on its target and a
// user's change goes to its setter, both messages. The controller's own
// versions, `readPreferenceValue:` and `setPreferenceValue:specifier:`, keep
// values in the Foundation domain named by the row's "defaults" under its
// "key" and post the row's "PostNotification" after a write; rows without
// "defaults" are left alone.
//
// Rows load from "<name>.plist" in the controller's `bundle` with
// `loadSpecifiersFromPlistName:target:` (see SpecifierLoader.h). The bundle is
// the one that holds the code of the controller's class: for a class of a
// loaded settings bundle, the folder of the module its methods live in;
// `setBundle:` overrides it (a host that knows better may set it).
//
// A detail row (one with a detailControllerClass) opens its controller when
// selected: a new instance, given the row through `setSpecifier:`, pushed on
// the list's navigation controller.
#pragma once

#include "Preferences/StandInExport.h"
#include "UIKit/UIViewController.h"

struct PSListController : UIViewController {
    objc::Strong<> _specifiers;  // exposed as the instance variable "_specifiers"
    objc::Strong<> table;
    objc::Strong<> bundle;
    objc::Strong<> specifier;  // the row that opened this list, when it is a detail list
    bool hasAppeared = false;
};
