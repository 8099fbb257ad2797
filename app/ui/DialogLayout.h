// The dialog layer's layout arithmetic, free of widgets: where each control
// of a template lies in pixels, from dialog units and the font's base units.
//
// Horizontally a dialog unit is a quarter of the base unit x, vertically an
// eighth of the base unit y. A dialog that fills an area is stretched across
// its width instead (width / template width pixels per unit).
//
// Vertically a template is laid out in rows: multi-line edit boxes side by
// side (same top and bottom) form one row, whose height is always a whole
// number of text lines. A row is at least as high as its template asks, and
// high enough for the whole-length texts of its boxes (wholeChars) at the
// dialog's width. A dialog that fills an area gives the spare height, in
// whole lines, to the rows of boxes without such a length (to every row when
// all have one), in proportion to their template heights. Controls below a
// row move down with it; group boxes and tab controls around it grow;
// single-line controls keep their height. A control that grows by a fixed
// amount (a tab control showing all its labels and pages) pushes the
// controls to its right and below it by as much.
#pragma once

#include <QRect>
#include <cstddef>
#include <vector>

#include "ui/DialogTemplate.h"

namespace ui {

// Dialog base units of a font, in pixels: the average width of the Latin
// letters and the line height.
struct BaseUnits {
  int x = 0;
  int y = 0;
};

class DialogLayout {
 public:
  // What the multi-line boxes measure, asked by template index; the host
  // answers with its widgets' font metrics. A box's height for n lines is
  // heightForLines(index, n) (its frame and padding are heightForLines(index, 0)).
  class BoxMetrics {
   public:
    virtual ~BoxMetrics() = default;
    virtual int lineHeight(std::size_t index) const = 0;
    virtual int heightForLines(std::size_t index, int lines) const = 0;
    // Characters of a whole-length text that one line of a box |width|
    // pixels wide holds (at least 1).
    virtual int charsPerLine(std::size_t index, int width) const = 0;
  };

  // The layout of |dialog| drawn with |units|, measuring its boxes by
  // |boxes|. Both are referenced, not copied: they must outlive the layout.
  // Multi-line boxes that overlap vertically must share their top and bottom
  // (a fatal error otherwise: the template is wrong).
  DialogLayout(const DialogTemplate& dialog, BaseUnits units, const BoxMetrics& boxes);

  // The template's width in pixels at its natural scale.
  int naturalWidth() const;
  // The height the dialog needs at |width| pixels for every row's
  // whole-length texts (no spare lines).
  int naturalHeightAt(int width) const;

  // Whether the dialog fills its area: stretched across the width it is
  // given, spare height to the rows of boxes.
  void setFill(bool fill) { fill_ = fill; }
  bool fill() const { return fill_; }

  // Control |index| grows by |dx|, |dy| pixels beyond |templatePixels|, its
  // rectangle at the natural scale; controls that start right of it or below
  // it move by as much. A negative amount shrinks it and moves them back. A
  // later call for the same control replaces the earlier one.
  void setGrowth(std::size_t index, const QRect& templatePixels, int dx, int dy);

  // Edit box |index| has |count| buttons beside it (copy, browse), each
  // |size| pixels: the box gives up their width and a gap at its right
  // edge, and the buttons stand there one below the other from the box's
  // top; a multi-line box's row is high enough for all of them. Call before
  // place().
  void setSideButtons(std::size_t index, int count, QSize size);
  // The pixel rectangle of side button |k| of box |index| (a single-line box
  // keeps its buttons within its height).
  QRect sideButtonRect(std::size_t index, int k, int width) const;
  // Pixels between a box and its side buttons, and between two of them.
  static constexpr int kSideGap = 3;

  // Sets the rows' heights for a dialog of |width| x |height| pixels. Until
  // the first call every row keeps its template height.
  void place(int width, int height);

  // The pixel rectangle of control |index| in a dialog |width| pixels wide,
  // with the rows as place() left them.
  QRect rect(std::size_t index, int width) const;

 private:
  // Multi-line boxes side by side, growing together in whole lines.
  struct Row {
    int top = 0;  // dialog units
    int bottom = 0;
    std::vector<std::size_t> boxes;  // template indexes
    bool sized = false;              // a box of the row has a whole length to show
    int templateLines = 1;           // lines of the template's height
  };
  struct Growth {
    std::size_t index;
    QRect templatePixels;
    int dx;
    int dy;
  };
  struct SideButtons {
    int count = 0;
    QSize size;
    int reserved() const { return count > 0 ? size.width() + kSideGap : 0; }
    int columnHeight() const {
      return count > 0 ? count * size.height() + (count - 1) * kSideGap : 0;
    }
  };

  void findRows();
  double scaleX(int width) const;
  int pixelY(int dluY) const;
  int templateRowPixels(const Row& row) const;
  // The first box of |row|, which all its boxes measure alike.
  std::size_t box(const Row& row) const { return row.boxes.front(); }
  // Lines of every row with the template stretched by |sx| pixels per
  // dialog unit: the template's lines, or more for whole-length texts.
  std::vector<int> neededLines(double sx) const;
  // Adds the whole lines that a dialog |height| pixels high has to spare.
  void addSpareLines(std::vector<int>& lines, int height) const;
  // The dialog's height with its rows at |lines|.
  int heightFor(const std::vector<int>& lines) const;
  // Control |index|'s rectangle including the room of its side buttons.
  QRect fullRect(std::size_t index, int width) const;
  const SideButtons* sideButtons(std::size_t index) const;

  const DialogTemplate& dialog_;
  BaseUnits units_;
  const BoxMetrics& boxes_;
  bool fill_ = false;
  std::vector<Row> rows_;        // by top
  std::vector<int> rowHeights_;  // pixels, for the last place(); 0 before
  std::vector<Growth> growth_;
  std::vector<SideButtons> sideButtons_;  // by template index; empty: none anywhere
};

}  // namespace ui
