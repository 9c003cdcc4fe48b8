// UITableViewCell: one row of a table, with its title and detail labels
// (made on first use) and an optional accessory view at its trailing edge.
// A tap on the cell selects its row, while the cell takes touches.
#pragma once

#include "UIKit/UIView.h"

struct UITableViewCell : UIView {
    NSInteger style = 0;  // 0 default (no detail label), 1 value 1, 2 value 2, 3 subtitle
    objc::Strong<> reuseIdentifier;
    objc::Strong<UIView> contentView;
    objc::Strong<> textLabel;
    objc::Strong<> detailTextLabel;
    objc::Strong<> imageView;
    objc::Strong<> accessoryView;
    NSInteger accessoryType = 0;  // 0 none, 1 disclosure indicator, 3 checkmark ...
    NSInteger selectionStyle = 3;  // default
    bool selected = false;
    bool highlighted = false;
};
