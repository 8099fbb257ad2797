/*
 * Turns a template's dialog units into pixel rectangles. The constructor groups multi-line boxes
 * into rows, place() fixes each row's pixel height, and the rectangle queries then shift and
 * stretch controls by the difference between those heights and the template's. Fill mode and side
 * buttons influence the row heights, so they must be set before place(); growth entries are
 * applied at query time. Row heights stay as they are until the next place(), so queries should
 * use the width given there.
 */
#include "ui/DialogLayout.h"

#include <QSize>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace ui {

DialogLayout::DialogLayout(const DialogTemplate& dialog, BaseUnits units, const BoxMetrics& boxes)
    : dialog_(dialog), units_(units), boxes_(boxes) {
  // This already asks |boxes| for line heights, so the metrics must be able to answer during
  // construction.
  findRows();
}

void DialogLayout::findRows() {
  const auto& controls = dialog_.controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& c = controls[i];
    if (c.kind != ControlKind::MultiLineEdit) continue;
    const DluRect& r = c.rect;
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& existing) {
      // Touching edges do not count as overlap: a box ending at unit 42 and one starting at 42
      // form two rows.
      return existing.top < r.bottom() && r.y < existing.bottom;
    });
    if (row == rows_.end()) {
      row = rows_.insert(rows_.end(), Row{r.y, r.bottom(), {}, false, 1});
    } else if (row->top != r.y || row->bottom != r.bottom()) {
      qFatal("dialog %d: multi-line boxes side by side must share their top and bottom",
             dialog_.resourceId);
    }
    row->boxes.push_back(i);
    row->sized = row->sized || c.wholeChars > 0;
  }
  // Top-down order is what lets addSpareLines favour the upper row on a tie.
  std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.top < b.top; });
  for (Row& row : rows_) {
    // The frame is taken off before dividing: a row of 50 pixels with a frame of 6 and lines of 16
    // gives 44 / 16 = 2.75, rounded to 3 lines.
    const double lines =
        static_cast<double>(templateRowPixels(row) - boxes_.heightForLines(box(row), 0)) /
        boxes_.lineHeight(box(row));
    row.templateLines = std::max(1, static_cast<int>(std::lround(lines)));
  }
  // Zero marks a row that place() has not sized yet; fullRect then keeps the template height.
  rowHeights_.assign(rows_.size(), 0);
}

int DialogLayout::naturalWidth() const {
  return static_cast<int>(std::lround(dialog_.width * units_.x / 4.0));
}

double DialogLayout::scaleX(int width) const {
  const int templateWidth = std::max(1, dialog_.width);
  // When filling, a width of 906 pixels over 453 units gives 2 pixels per unit. A width of zero or
  // less falls back to the natural scale.
  return fill_ && width > 0 ? static_cast<double>(width) / templateWidth : units_.x / 4.0;
}

int DialogLayout::pixelY(int dluY) const {
  return static_cast<int>(std::lround(dluY * units_.y / 8.0));
}

int DialogLayout::templateRowPixels(const Row& row) const {
  // Subtracts rounded edges, as fullRect does, instead of rounding the height. With a base unit y
  // of 13, units 1 to 2 lie at pixels 2 to 3, a height of 1, where rounding 1.625 would give 2.
  return pixelY(row.bottom) - pixelY(row.top);
}

std::vector<int> DialogLayout::neededLines(double sx) const {
  const auto& controls = dialog_.controls;
  std::vector<int> lines;
  for (const Row& row : rows_) {
    int needed = row.templateLines;
    for (std::size_t i : row.boxes) {
      const ControlTemplate& c = controls[i];
      const SideButtons* side = sideButtons(i);
      // The loop ends only because heightForLines grows with the line count. Two buttons of 20
      // pixels need 43; with a frame of 6 and lines of 16, two lines give 38 and three give 54, so
      // the row takes three.
      if (side != nullptr) {
        // The row holds the column of buttons beside the box.
        while (boxes_.heightForLines(i, needed) < side->columnHeight()) ++needed;
      }
      if (c.wholeChars <= 0) continue;
      const int boxWidth = static_cast<int>(std::lround(c.rect.right() * sx)) -
                           static_cast<int>(std::lround(c.rect.x * sx)) -
                           (side != nullptr ? side->reserved() : 0);
      const int perLine = boxes_.charsPerLine(i, boxWidth);
      // Rounds up: 256 characters at 100 per line give (256 + 99) / 100 = 3 lines. A perLine of
      // zero would divide by zero, hence the minimum of 1 asked of charsPerLine.
      needed = std::max(needed, (c.wholeChars + perLine - 1) / perLine);
    }
    lines.push_back(needed);
  }
  return lines;
}

void DialogLayout::addSpareLines(std::vector<int>& lines, int height) const {
  if (rows_.empty()) return;
  // Spare lines go to the rows without a whole length, in proportion to
  // their template heights; to every row when all have one.
  const bool anyFree =
      std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return !r.sized; });
  const int lineHeight = boxes_.lineHeight(box(rows_.front()));
  std::vector<int> added(rows_.size(), 0);
  // Hands out one line per pass. A remainder smaller than a line stays unused, and a height below
  // the need adds nothing.
  for (int spare = height - heightFor(lines); spare >= lineHeight; spare -= lineHeight) {
    std::size_t best = rows_.size();
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (anyFree && rows_[r].sized) continue;
      // Fewest added lines per template line first; the upper row on a tie.
      if (best == rows_.size() ||
          added[r] * rows_[best].templateLines < added[best] * rows_[r].templateLines) {
        best = r;
      }
    }
    ++added[best];
    ++lines[best];
  }
}

int DialogLayout::heightFor(const std::vector<int>& lines) const {
  int height = pixelY(dialog_.height);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    // Only the change against the template is added, so gaps and single-line controls stay counted
    // through the template height.
    height += boxes_.heightForLines(box(rows_[r]), lines[r]) - templateRowPixels(rows_[r]);
  }
  return height;
}

int DialogLayout::naturalHeightAt(int width) const {
  // Scales by the given width even when fill is off, unlike place(). Amounts from setGrowth are
  // not included.
  return heightFor(neededLines(static_cast<double>(width) / std::max(1, dialog_.width)));
}

void DialogLayout::setGrowth(std::size_t index, const QRect& templatePixels, int dx, int dy) {
  for (Growth& g : growth_) {
    if (g.index == index) {
      // Replacing in place keeps the entry's position, which matters because fullRect applies the
      // entries in order.
      g = Growth{index, templatePixels, dx, dy};
      return;
    }
  }
  growth_.push_back(Growth{index, templatePixels, dx, dy});
}

void DialogLayout::place(int width, int height) {
  std::vector<int> lines = neededLines(scaleX(width));
  // Without fill, |height| has no effect and rows get just the lines they need.
  if (fill_) addSpareLines(lines, height);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    rowHeights_[r] = boxes_.heightForLines(box(rows_[r]), lines[r]);
  }
}

void DialogLayout::setSideButtons(std::size_t index, int count, QSize size) {
  if (sideButtons_.empty()) sideButtons_.resize(dialog_.controls.size());
  // A count of 0 removes the buttons again, since sideButtons() then returns null. An index
  // outside the template throws.
  sideButtons_.at(index) = SideButtons{count, size};
}

const DialogLayout::SideButtons* DialogLayout::sideButtons(std::size_t index) const {
  if (index >= sideButtons_.size() || sideButtons_[index].count == 0) return nullptr;
  return &sideButtons_[index];
}

QRect DialogLayout::rect(std::size_t index, int width) const {
  QRect r = fullRect(index, width);
  if (const SideButtons* side = sideButtons(index))
    r.setWidth(std::max(1, r.width() - side->reserved()));
  return r;
}

QRect DialogLayout::sideButtonRect(std::size_t index, int k, int width) const {
  const SideButtons* side = sideButtons(index);
  if (side == nullptr || k < 0 || k >= side->count) return {};
  const QRect box = fullRect(index, width);
  const int height = dialog_.controls[index].kind == ControlKind::MultiLineEdit
                         ? side->size.height()
                         : std::min(side->size.height(), box.height());
  // QRect::right() is the last pixel inside, hence the + 1: a box at 10 that is 100 wide has
  // right() 109, and a button of 20 starts at 90.
  return QRect(box.right() + 1 - side->size.width(),
               box.top() + k * (side->size.height() + kSideGap), side->size.width(), height);
}

QRect DialogLayout::fullRect(std::size_t index, int width) const {
  const ControlTemplate& c = dialog_.controls[index];
  const DluRect& r = c.rect;
  const double sx = scaleX(width);
  // A row below a point moves it down by the row's growth.
  auto mapY = [this](int dluY) {
    int y = pixelY(dluY);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // Comparing with the row's bottom leaves the row's own top in place. A group box from 49 to
      // 101 around a row from 72 to 96 keeps its top and moves its bottom, so it grows with the
      // row.
      if (rows_[i].bottom <= dluY && rowHeights_[i] > 0) {
        y += rowHeights_[i] - templateRowPixels(rows_[i]);
      }
    }
    return y;
  };
  // Both edges are rounded separately, so controls that meet at one unit also meet at one pixel.
  const int left = static_cast<int>(std::lround(r.x * sx));
  const int right = static_cast<int>(std::lround(r.right() * sx));
  const int top = mapY(r.y);
  int bottom = top + pixelY(r.bottom()) - pixelY(r.y);  // single-line controls keep their height
  if (c.kind == ControlKind::GroupBox || c.kind == ControlKind::TabControl)
    bottom = mapY(r.bottom());
  if (c.kind == ControlKind::MultiLineEdit) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // Matching the top alone is enough, because findRows insists that boxes side by side share
      // both edges.
      if (rows_[i].top == r.y && rowHeights_[i] > 0) bottom = top + rowHeights_[i];
    }
  }
  QRect rect(left, top, right - left, bottom - top);
  for (const Growth& g : growth_) {
    if (g.index == index) {
      rect.setSize(rect.size() + QSize(g.dx, g.dy));
      // A control's own growth enlarges it and must not push it as well.
      continue;
    }
    // The test uses the rectangle as earlier entries have already moved it, so pushes from several
    // growing controls add up.
    if (rect.left() >= g.templatePixels.right()) rect.translate(g.dx, 0);
    if (rect.top() >= g.templatePixels.bottom()) rect.translate(0, g.dy);
  }
  return rect;
}

}  // namespace ui
