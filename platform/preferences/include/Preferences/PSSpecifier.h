// PSSpecifier is a runtime class reached by messages: one row of a settings
// list, with its properties dictionary (`properties`, `propertyForKey:`), its
// cell kind (`cellType`) and its detail controller class. The kinds are
// numbered as the phone numbers them; PSGroupCell heads a section.
#pragma once

#include "objc/runtime.h"

enum PSCellType : NSInteger {
    PSGroupCell = 0,
    PSLinkCell = 1,
    PSLinkListCell = 2,
    PSListItemCell = 3,
    PSTitleValueCell = 4,
    PSSliderCell = 5,
    PSSwitchCell = 6,
    PSStaticTextCell = 7,
    PSEditTextCell = 8,
    PSSegmentCell = 9,
    PSGiantIconCell = 10,
    PSGiantCell = 11,
    PSSecureEditTextCell = 12,
    PSButtonCell = 13,
};
