// Table views and their cells: the grouped background, white cells, the
// separators between rows in the table's separator colour, the section
// titles the data source gives (where the table's geometry leaves room for
// them), and the standard accessories of cells without an accessory view.
#include <glib.h>

#include <algorithm>

#include "Drawing.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"
#include "objc/message.h"

namespace host::render {

namespace {

constexpr double kSeparatorInset = 16;
constexpr double kSectionTitleSize = 13;
constexpr double kSectionTitleInset = 16;
constexpr double kSectionTitleGap = 7;

bool grouped(const UITableView* table) { return table->style == 1 || table->style == 2; }

// Uses GLib because uppercasing by byte would miss letters outside ASCII. The result can be longer
// than the input, as ß becomes SS.
std::string uppercase(const std::string& text) {
    gchar* upper = g_utf8_strup(text.c_str(), -1);
    std::string out = upper ? upper : text;
    // The string from g_utf8_strup belongs to the caller; g_free accepts null.
    g_free(upper);
    return out;
}

// A section's title from the data source, "" when it has none.
std::string sectionTitle(UITableView* table, const char* selector, NSInteger section) {
    id source = table->dataSource.get();
    // Both title methods are optional for a data source, so it is asked before the message is
    // sent.
    if (!objc::respondsTo(source, selector)) return {};
    return textOf(objc::send<id>(source, selector, static_cast<id>(table), section));
}

void drawSeparators(Context& context, UITableView* table, const UITableViewSection& section) {
    // Leaving on an empty section also protects the front() call at the end, which needs at least
    // one row.
    if (table->separatorStyle == 0 || section.rowTops.empty()) return;
    const Colour colour = colourOf(table->separatorColor, palette::kSeparator);
    if (!colour.visible()) return;
    // The line is one device pixel thick: a third of a point at scale 3.
    const double width = table->frame.size.width, line = context.canvas.hairline();
    // The inset is on the side where the text starts, so it moves to the right in a right-to-left
    // app.
    const double insetLeft = context.rightToLeft ? 0 : kSeparatorInset;
    const double insetRight = context.rightToLeft ? kSeparatorInset : 0;
    const std::size_t rows = section.rowTops.size();
    for (std::size_t r = 0; r < rows; ++r) {
        // Lines are drawn just inside the row's lower edge: a row at 100 that is 44 high gets its
        // line at 143.5 when a pixel is half a point.
        const double bottom = section.rowTops[r] + section.rowHeights[r];
        const bool last = r + 1 == rows;
        // Grouped sections are closed by full-width lines; rows inside are inset.
        if (last && grouped(table)) context.canvas.fillRect(0, bottom - line, width, line, colour);
        else context.canvas.fillRect(insetLeft, bottom - line, width - insetLeft - insetRight, line, colour);
    }
    // The line that opens a grouped section, at the top of its first row; plain tables get none.
    if (grouped(table)) context.canvas.fillRect(0, section.rowTops.front(), width, line, colour);
}

// Header and footer share one style, and the footer part changes it, so the header has to be drawn
// first.
void drawSectionTitles(Context& context, UITableView* table, const UITableViewSection& section, NSInteger index) {
    const double width = table->frame.size.width;
    TextStyle style;
    style.size = kSectionTitleSize;
    style.colour = palette::kSecondaryLabel;
    style.align = context.rightToLeft ? Align::Right : Align::Left;
    // Room no taller than the font size is treated as spacing, and the data source is not asked
    // for a title.
    if (section.headerHeight > kSectionTitleSize) {
        std::string title = sectionTitle(table, "tableView:titleForHeaderInSection:", index);
        if (grouped(table)) title = uppercase(title);
        // The header's title sits at the bottom of its room, just above the rows.
        const double lineHeight = kSectionTitleSize * 1.3;
        // Measured up from the bottom of the header: one at 100 that is 38 high puts the text box
        // at 138 - 7 - 16.9 = 114.1. An empty title draws nothing, as Canvas::text returns at
        // once.
        context.canvas.text(title, kSectionTitleInset, section.headerTop + section.headerHeight - kSectionTitleGap - lineHeight,
                            width - 2 * kSectionTitleInset, lineHeight, style);
    }
    if (section.footerHeight > kSectionTitleSize) {
        // Footers may wrap to several lines, so they start at the top of their room, where a
        // header's single line is centred in its box.
        style.lines = 0;
        style.top = true;
        // With no line limit the text can grow taller than the footer; the clip keeps it off the
        // rows of the next section.
        cairo_save(context.cr());
        cairo_rectangle(context.cr(), 0, section.footerTop, width, section.footerHeight);
        cairo_clip(context.cr());
        context.canvas.text(sectionTitle(table, "tableView:titleForFooterInSection:", index), kSectionTitleInset,
                            section.footerTop + kSectionTitleGap, width - 2 * kSectionTitleInset,
                            section.footerHeight - kSectionTitleGap, style);
        cairo_restore(context.cr());
    }
}

// x is the left end of the mark, which reaches 13 points to the right, from 6 above cy to 5 below
// it, plus half the line width.
void drawCheckmark(Context& context, double x, double cy, Colour colour) {
    cairo_t* cr = context.cr();
    context.canvas.setColour(colour);
    cairo_move_to(cr, x, cy);
    cairo_line_to(cr, x + 4.5, cy + 5);
    cairo_line_to(cr, x + 13, cy - 6);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

}  // namespace

void drawTableBackground(Context& context, UITableView* table, CGSize size) {
    // Used only when the table has no usable background colour of its own.
    const Colour fallback = grouped(table) ? palette::kGroupedBackground : palette::kWhite;
    context.canvas.fillRect(0, 0, size.width, size.height, colourOf(table->backgroundColor, fallback));
}

// Section positions are used as they are, so the context's origin has to be the top of the table's
// content, and the cells must already be drawn or they would cover the lines.
void drawTableDecorations(Context& context, UITableView* table) {
    for (std::size_t s = 0; s < table->sections.size(); ++s) {
        const UITableViewSection& section = table->sections[s];
        drawSeparators(context, table, section);
        drawSectionTitles(context, table, section, NSInteger(s));
    }
}

void drawCellBackground(Context& context, UITableViewCell* cell, CGSize size) {
    Colour colour = colourOf(cell->backgroundColor, palette::kWhite);
    // The selection colour replaces even a background the app has set, unless the selection style
    // is 0.
    if ((cell->selected || cell->highlighted) && cell->selectionStyle != 0) colour = palette::kSelectedCell;
    context.canvas.fillRect(0, 0, size.width, size.height, colour);
}

void drawCellAccessory(Context& context, UITableViewCell* cell, CGSize size) {
    // A custom accessory view takes the place of the standard mark.
    if (cell->accessoryView) return;
    const bool rtl = context.rightToLeft;
    const double cy = size.height / 2;
    switch (cell->accessoryType) {
    case 1: {  // disclosure indicator
        // The tip stays 16 points from the trailing edge: at 359 in a cell 375 wide, or at 16
        // pointing left in a right-to-left app.
        const double tip = rtl ? 16 : size.width - 16;
        context.canvas.chevron(tip, cy, 6.5, 5.5, 2.2, rtl, palette::kChevron);
        break;
    }
    case 3:  // checkmark
        // The mark is placed by its left end, so its 13 points are taken off as well: in a cell
        // 375 wide it runs from 346 to 359, and from 16 to 29 right to left.
        drawCheckmark(context, rtl ? 16 : size.width - 16 - 13, cy, tintOf(cell));
        break;
    default:
        break;
    }
}

}  // namespace host::render
