// The dialog layer's layout arithmetic without widgets: dialog units to
// pixels by the font's base units, rows of multi-line boxes that grow in
// whole lines, spare height shared out in whole lines, and the controls that
// move or grow with a row or a tab control.
#include <gtest/gtest.h>

#include <QRect>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "ui/DialogLayout.h"

namespace {

using ui::BaseUnits;
using ui::ControlKind;
using ui::DialogLayout;
using ui::kNoId;

// Boxes measured as a text box of the host measures them, with round
// numbers: a frame and padding of 9 pixels, lines of 12 pixels, and 8 pixels
// per character after 10 pixels of frame and padding.
class FakeBoxes final : public DialogLayout::BoxMetrics {
 public:
  explicit FakeBoxes(int lineHeight = 12) : lineHeight_(lineHeight) {}
  int lineHeight(std::size_t) const override { return lineHeight_; }
  int heightForLines(std::size_t, int lines) const override { return 9 + lines * lineHeight_; }
  int charsPerLine(std::size_t, int width) const override { return std::max(1, (width - 10) / 8); }

 private:
  int lineHeight_;
};

TEST(DialogLayout, DialogUnitsScaleByTheBaseUnits) {
  const ui::DialogTemplate t{1,
                             "",
                             200,
                             40,
                             9,
                             {
                                 {ControlKind::Static, kNoId, "a", {10, 12, 40, 8}},
                             }};
  const FakeBoxes boxes;
  // A dialog unit is x / 4 pixels across and y / 8 down; halves round away
  // from zero.
  const struct {
    BaseUnits units;
    int naturalWidth;
    QRect rect;
  } cases[] = {
      {{6, 13}, 300, QRect(15, 20, 60, 13)},
      {{7, 16}, 350, QRect(18, 24, 70, 16)},
      {{8, 15}, 400, QRect(20, 23, 80, 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "units " << c.units.x << "x" << c.units.y);
    const DialogLayout layout(t, c.units, boxes);
    EXPECT_EQ(layout.naturalWidth(), c.naturalWidth);
    EXPECT_EQ(layout.rect(0, c.naturalWidth), c.rect);
    // Only a dialog that fills its area follows the width it is given.
    EXPECT_EQ(layout.rect(0, 2 * c.naturalWidth), c.rect);
  }
}

// A group box around two rows of boxes: row A (two boxes side by side, no
// whole length) and row B (one box that must show 64 characters whole).
// With units 6 x 13, row A's template is 65 pixels high (5 lines: 9 + 60
// rounds to it), row B's 33 (2 lines), the dialog 195.
const ui::DialogTemplate kRows{
    2,
    "",
    200,
    120,
    9,
    {
        {ControlKind::GroupBox, kNoId, "g", {5, 5, 190, 80}},                 // 0
        {ControlKind::Static, kNoId, "s", {10, 12, 40, 8}},                   // 1
        {ControlKind::MultiLineEdit, 101, "", {10, 22, 85, 40}},              // 2, row A
        {ControlKind::MultiLineEdit, 102, "", {100, 22, 85, 40}},             // 3, row A
        {ControlKind::Edit, 104, "", {10, 66, 100, 12}},                      // 4, below row A
        {ControlKind::MultiLineEdit, 103, "", {10, 90, 180, 20}, false, 64},  // 5, row B
        {ControlKind::PushButton, 1, "go", {150, 112, 40, 8}},                // 6, below both
    }};
constexpr BaseUnits kUnits{6, 13};

TEST(DialogLayout, RowsAreWholeLinesHighAndNeedMoreLinesWhenNarrow) {
  const FakeBoxes boxes;
  const DialogLayout layout(kRows, kUnits, boxes);
  // Row A rounds 65 template pixels to 5 whole lines (69 pixels): 4 more.
  // Row B's 64 characters take 2 lines of 32 at the natural width, 5 lines
  // of 15 at half of it (3 more lines, 36 pixels).
  EXPECT_EQ(layout.naturalHeightAt(300), 195 + 4);
  EXPECT_EQ(layout.naturalHeightAt(150), 195 + 4 + 36);
  // Wider than needed takes no fewer lines than the template's.
  EXPECT_EQ(layout.naturalHeightAt(600), 195 + 4);
}

TEST(DialogLayout, ControlsBelowARowMoveAndEnclosingBoxesGrow) {
  const FakeBoxes boxes;
  DialogLayout layout(kRows, kUnits, boxes);
  // Before the rows are placed everything stands where its template says.
  EXPECT_EQ(layout.rect(2, 300), QRect(15, 36, 128, 65));
  EXPECT_EQ(layout.rect(4, 300), QRect(15, 107, 150, 20));

  layout.place(300, 199);
  const struct {
    std::size_t index;
    QRect rect;
  } cases[] = {
      {0, QRect(8, 8, 285, 134)},    // the group box grows with row A (130 + 4)
      {1, QRect(15, 20, 60, 13)},    // above the rows: unchanged
      {2, QRect(15, 36, 128, 69)},   // row A: 5 whole lines
      {3, QRect(150, 36, 128, 69)},  // side by side, the same height
      {4, QRect(15, 111, 150, 20)},  // a single-line control moves down, keeps its height
      {5, QRect(15, 150, 270, 33)},  // row B: 2 lines, 4 pixels lower
      {6, QRect(225, 186, 60, 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << c.index);
    EXPECT_EQ(layout.rect(c.index, 300), c.rect);
  }
}

TEST(DialogLayout, SideButtonsTakeTheirWidthFromTheBoxAndHeightFromItsRow) {
  const FakeBoxes boxes;
  // Row B's box (64 characters whole, 270 pixels wide at 300) with buttons
  // 40 pixels wide: 43 pixels go to them, leaving 27 characters a line, so
  // 3 lines; a column of several buttons needs the row higher still.
  const struct {
    int count;
    int buttonHeight;
    int lines;
  } cases[] = {
      {1, 20, 3},  // 20 pixels beside 45
      {2, 20, 3},  // 43 beside 45
      {3, 20, 5},  // 66: 5 lines (69)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " buttons");
    DialogLayout layout(kRows, kUnits, boxes);
    layout.setSideButtons(5, c.count, QSize(40, c.buttonHeight));
    const int grown = 9 + 12 * c.lines - 33;
    EXPECT_EQ(layout.naturalHeightAt(300), 195 + 4 + grown);
    layout.place(300, 195 + 4 + grown);
    const QRect box = layout.rect(5, 300);
    EXPECT_EQ(box, QRect(15, 150, 227, 9 + 12 * c.lines));
    for (int k = 0; k < c.count; ++k) {
      SCOPED_TRACE(k);
      const QRect button = layout.sideButtonRect(5, k, 300);
      EXPECT_EQ(button, QRect(245, 150 + k * (c.buttonHeight + 3), 40, c.buttonHeight));
      EXPECT_FALSE(button.intersects(box));
      EXPECT_LE(button.bottom(), box.bottom());
    }
    EXPECT_EQ(layout.sideButtonRect(5, c.count, 300), QRect()) << "no such button";
    // The push button below the row moves down with it.
    EXPECT_EQ(layout.rect(6, 300).top(), 186 + grown);
  }
  // A single-line box keeps its button within its own height.
  DialogLayout layout(kRows, kUnits, boxes);
  layout.setSideButtons(4, 1, QSize(40, 30));
  layout.place(300, 199);
  EXPECT_EQ(layout.rect(4, 300), QRect(15, 111, 107, 20));
  EXPECT_EQ(layout.sideButtonRect(4, 0, 300), QRect(125, 111, 40, 20));
}

TEST(DialogLayout, FillingAnAreaStretchesTheWidthAndGivesSpareLinesToFreeRows) {
  const FakeBoxes boxes;
  DialogLayout layout(kRows, kUnits, boxes);
  layout.setFill(true);
  // 400 pixels: 2 per dialog unit. 260 pixels high leave 61 beyond the 199
  // needed: five whole lines, all to row A, whose boxes have no whole length.
  layout.place(400, 260);
  EXPECT_EQ(layout.rect(2, 400), QRect(20, 36, 170, 9 + 10 * 12));
  EXPECT_EQ(layout.rect(5, 400).height(), 33);
  EXPECT_EQ(layout.rect(6, 400), QRect(300, 182 + 64, 80, 13));
  // Shrunk again, the rows go back to what they need.
  layout.place(400, 199);
  EXPECT_EQ(layout.rect(2, 400).height(), 69);
}

TEST(DialogLayout, SpareLinesGoByTemplateHeightUpperRowFirst) {
  // Units 4 x 8: one pixel per dialog unit. Row A is 49 pixels (4 lines of
  // 10), row B 29 (2 lines); the template is 100 high.
  const ui::DialogTemplate t{3,
                             "",
                             100,
                             100,
                             9,
                             {
                                 {ControlKind::MultiLineEdit, 1, "", {0, 0, 100, 49}},
                                 {ControlKind::MultiLineEdit, 2, "", {0, 60, 100, 29}},
                             }};
  const FakeBoxes boxes(10);
  // Fewest added lines per template line first, the upper row on a tie.
  const struct {
    int extra;  // pixels beyond the template's height
    int addedA;
    int addedB;
  } cases[] = {
      {0, 0, 0},  {9, 0, 0},  {10, 1, 0}, {20, 1, 1}, {30, 2, 1},
      {40, 3, 1}, {50, 3, 2}, {60, 4, 2}, {65, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "extra " << c.extra);
    DialogLayout layout(t, BaseUnits{4, 8}, boxes);
    layout.setFill(true);
    layout.place(100, 100 + c.extra);
    EXPECT_EQ(layout.rect(0, 100).height(), 9 + 10 * (4 + c.addedA));
    EXPECT_EQ(layout.rect(1, 100).height(), 9 + 10 * (2 + c.addedB));
    EXPECT_EQ(layout.rect(1, 100).top(), 60 + 10 * c.addedA);
  }
}

TEST(DialogLayout, SpareLinesGoToEveryRowWhenAllHaveAWholeLength) {
  const ui::DialogTemplate t{4,
                             "",
                             100,
                             100,
                             9,
                             {
                                 {ControlKind::MultiLineEdit, 1, "", {0, 0, 100, 29}, false, 4},
                                 {ControlKind::MultiLineEdit, 2, "", {0, 60, 100, 29}, false, 4},
                             }};
  const FakeBoxes boxes(10);
  DialogLayout layout(t, BaseUnits{4, 8}, boxes);
  layout.setFill(true);
  layout.place(100, 120);
  EXPECT_EQ(layout.rect(0, 100).height(), 9 + 10 * 3);
  EXPECT_EQ(layout.rect(1, 100).height(), 9 + 10 * 3);
}

TEST(DialogLayout, AGrownControlPushesTheControlsRightOfAndBelowIt) {
  const ui::DialogTemplate t{5,
                             "",
                             200,
                             100,
                             9,
                             {
                                 {ControlKind::TabControl, 10, "", {0, 0, 100, 50}},
                                 {ControlKind::Static, kNoId, "right", {110, 10, 20, 8}},
                                 {ControlKind::Static, kNoId, "below", {10, 60, 20, 8}},
                                 {ControlKind::Static, kNoId, "inside", {50, 20, 10, 8}},
                             }};
  const FakeBoxes boxes;
  DialogLayout layout(t, BaseUnits{4, 8}, boxes);
  layout.setGrowth(0, layout.rect(0, 200), 30, 15);
  const struct {
    std::size_t index;
    QRect rect;
  } cases[] = {
      {0, QRect(0, 0, 130, 65)},
      {1, QRect(140, 10, 20, 8)},
      {2, QRect(10, 75, 20, 8)},
      {3, QRect(50, 20, 10, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << c.index);
    EXPECT_EQ(layout.rect(c.index, 200), c.rect);
  }
}

TEST(DialogLayout, AGrowthSetAgainReplacesTheFirstAndMayShrink) {
  // A resized window gives its tab control a new growth each time, smaller
  // than the natural one when the window is.
  const ui::DialogTemplate t{5,
                             "",
                             200,
                             100,
                             9,
                             {
                                 {ControlKind::TabControl, 10, "", {0, 0, 100, 50}},
                                 {ControlKind::Static, kNoId, "right", {110, 10, 20, 8}},
                                 {ControlKind::Static, kNoId, "below", {10, 60, 20, 8}},
                             }};
  const FakeBoxes boxes;
  DialogLayout layout(t, BaseUnits{4, 8}, boxes);
  const QRect natural = layout.rect(0, 200);
  const struct {
    int dx;
    int dy;
    QRect tab;
    QRect right;
    QRect below;
  } cases[] = {
      {30, 15, QRect(0, 0, 130, 65), QRect(140, 10, 20, 8), QRect(10, 75, 20, 8)},
      {5, 0, QRect(0, 0, 105, 50), QRect(115, 10, 20, 8), QRect(10, 60, 20, 8)},
      {-10, -20, QRect(0, 0, 90, 30), QRect(100, 10, 20, 8), QRect(10, 40, 20, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    layout.setGrowth(0, natural, c.dx, c.dy);
    EXPECT_EQ(layout.rect(0, 200), c.tab);
    EXPECT_EQ(layout.rect(1, 200), c.right);
    EXPECT_EQ(layout.rect(2, 200), c.below);
  }
}

}  // namespace
