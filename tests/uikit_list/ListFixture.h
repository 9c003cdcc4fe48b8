// A table's data source and delegate in one object, as a list controller is:
// it answers from a small description of sections and rows, keeps a log of
// what the table asked and told, and can run a hook while making a cell.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "UIKit/CoreGraphics.h"
#include "objc/define.h"

struct ListFixture : NSObject {
    std::vector<NSInteger> rowsPerSection;
    std::map<std::pair<NSInteger, NSInteger>, double> rowHeights;  // (section, row); others 44
    std::vector<double> headerHeights;                             // by section; others 28
    std::vector<std::string> log;
    std::vector<double> scrolledTo;  // content offset y at each scrollViewDidScroll:
    std::vector<std::pair<NSInteger, NSInteger>> selected;
    std::function<void(id table, NSInteger section, NSInteger row)> whileMakingCell;
    std::function<void(id table)> whileScrolling;
    bool keepCells = false;  // answer the same cell for a row every time, as a list controller does
    std::map<std::pair<NSInteger, NSInteger>, objc::Strong<>> keptCells;
    int cellsMade = 0;
};

// "ListTestSource" answers counts and cells and hears display, scrolling and
// selection; "ListTestSizedSource" also answers row and header heights.
Class listSourceClass();
Class sizedListSourceClass();

// A new fixture object (+1 in the Strong).
objc::Strong<> makeListSource(bool sized, std::vector<NSInteger> rowsPerSection);
ListFixture* fixture(id source);

// A table of the given size showing `source`, loaded (+1 in the Strong).
objc::Strong<> makeTable(id source, double width, double height);

std::string pathText(id indexPath);  // "s.r"
std::vector<std::string> visibleRows(id table);
