// Cephei's settings half.
//
// HBAppearanceSettings: the colours a settings list is drawn with
// (`tintColor`, `tableViewCellSeparatorColor`), handed to a list with
// `hb_setAppearanceSettings:`.
//
// HBRootListController: the list controller settings bundles derive from, a
// PSListController that takes appearance settings: its view takes the tint
// colour and its table draws cell separators in the separator colour, from
// the moment the view is loaded (or at once when it already is).
#pragma once

#include "objc/runtime.h"
