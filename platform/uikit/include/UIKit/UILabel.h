// UILabel is a runtime class reached by messages; this is the alignment its
// `textAlignment` takes.
#pragma once

#include "UIKit/UIView.h"

enum NSTextAlignment : NSInteger {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentCenter = 1,
    NSTextAlignmentRight = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4,
};
