// The dialog layer's model: automatic radio groups, items at explicit
// positions, command routing, and the split between program calls (no
// handler runs) and user actions (the handler runs).
#include <gtest/gtest.h>

#include <vector>

#include "ui/DialogModel.h"

namespace {

using ui::ControlKind;
using ui::kNoId;

const ui::DialogTemplate kTemplate{
    900,
    "Test",
    200,
    100,
    8,
    {
        {ControlKind::GroupBox, kNoId, "g", {0, 0, 100, 50}},
        {ControlKind::RadioButton, 11, "a", {0, 0, 10, 10}},
        {ControlKind::RadioButton, 12, "b", {0, 0, 10, 10}},
        {ControlKind::RadioButton, 13, "c", {0, 0, 10, 10}},
        {ControlKind::RadioButton, 14, "d", {0, 0, 10, 10}, true},  // explicit new group
        {ControlKind::RadioButton, 15, "e", {0, 0, 10, 10}},
        {ControlKind::MultiLineEdit, 20, "", {0, 0, 10, 10}},
        {ControlKind::RadioButton, 21, "f", {0, 0, 10, 10}},  // a run after an edit
        {ControlKind::RadioButton, 22, "g", {0, 0, 10, 10}},
        {ControlKind::DropDownList, 30, "", {0, 0, 10, 10}},
        {ControlKind::PushButton, 1, "go", {0, 0, 10, 10}},
    }};

TEST(DialogModel, RadioGroupsFollowRunsAndGroupStarts) {
  ui::DialogModel m(kTemplate);
  const struct {
    int id;
    std::vector<int> group;
  } cases[] = {
      {11, {11, 12, 13}}, {13, {11, 12, 13}}, {14, {14, 15}}, {15, {14, 15}}, {21, {21, 22}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(m.radioGroupOf(c.id), c.group);
  }
  EXPECT_TRUE(m.radioGroupOf(20).empty());
}

TEST(DialogModel, ClickingARadioChecksItAndClearsOnlyItsGroup) {
  ui::DialogModel m(kTemplate);
  for (int id : {11, 12, 13, 14, 15, 21, 22}) EXPECT_FALSE(m.isChecked(id)) << id;
  m.click(14);
  m.click(11);
  m.click(21);
  m.click(13);
  const struct {
    int id;
    bool checked;
  } expected[] = {{11, false}, {12, false}, {13, true}, {14, true},
                  {15, false}, {21, true},  {22, false}};
  for (const auto& e : expected) EXPECT_EQ(m.isChecked(e.id), e.checked) << e.id;
}

TEST(DialogModel, ItemsLandAtTheirExplicitPositions) {
  ui::DialogModel m(kTemplate);
  // Inserted out of order: each goes where it is told.
  m.insertItem(30, 0, QStringLiteral("B"));
  m.insertItem(30, 0, QStringLiteral("A"));
  m.insertItem(30, 2, QStringLiteral("D"));
  m.insertItem(30, 2, QStringLiteral("C"));
  m.insertItem(30, 99, QStringLiteral("E"));  // past the end: appended
  const char* order[] = {"A", "B", "C", "D", "E"};
  ASSERT_EQ(m.itemCount(30), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.itemText(30, i), QString::fromLatin1(order[i])) << i;

  // The selection stays on its item when one is inserted before it.
  m.setCurSel(30, 1);
  m.insertItem(30, 0, QStringLiteral("Z"));
  EXPECT_EQ(m.curSel(30), 2);
  EXPECT_EQ(m.itemText(30, m.curSel(30)), QStringLiteral("B"));
  m.setCurSel(30, 17);
  EXPECT_EQ(m.curSel(30), -1);
}

TEST(DialogModel, UserActionsRunHandlersProgramCallsDoNot) {
  ui::DialogModel m(kTemplate);
  std::vector<int> log;
  m.onCommand(1, [&] { log.push_back(1); });
  m.onCommand(12, [&] { log.push_back(12); });
  m.onSelChange(30, [&] { log.push_back(30); });
  m.insertItem(30, 0, QStringLiteral("x"));
  m.insertItem(30, 1, QStringLiteral("y"));

  m.setChecked(12, true);
  m.setCurSel(30, 1);
  m.setText(20, QStringLiteral("typed"));
  EXPECT_TRUE(log.empty());

  m.click(12);
  m.choose(30, 0);
  m.click(1);
  m.click(11);  // no handler registered: only the state changes
  EXPECT_EQ(log, (std::vector<int>{12, 30, 1}));
  EXPECT_EQ(m.curSel(30), 0);
  EXPECT_TRUE(m.isChecked(11));
  EXPECT_FALSE(m.isChecked(12));

  m.setEnabled(1, false);
  m.click(1);
  EXPECT_EQ(log.size(), 3u) << "a disabled button sends no command";

  // The cancel command: left to the host until a handler takes it.
  EXPECT_FALSE(m.cancel());
  m.onCancel([&] { log.push_back(-1); });
  EXPECT_TRUE(m.cancel());
  EXPECT_EQ(log, (std::vector<int>{12, 30, 1, -1}));
}

TEST(DialogModel, ChangesAreAnnouncedOnlyWhenStateChanges) {
  ui::DialogModel m(kTemplate);
  std::vector<int> texts;
  QObject::connect(&m, &ui::DialogModel::textChanged, [&](int id) { texts.push_back(id); });
  m.setText(20, QStringLiteral("a"));
  m.setText(20, QStringLiteral("a"));
  m.setText(20, QStringLiteral("b"));
  EXPECT_EQ(texts, (std::vector<int>{20, 20}));

  int ended = 0;
  QObject::connect(&m, &ui::DialogModel::endRequested, [&](int result) { ended = result; });
  m.endDialog(7);
  EXPECT_EQ(ended, 7);
}

TEST(DialogModelDeathTest, UnknownControlNumberIsAProgrammingError) {
  ui::DialogModel m(kTemplate);
  EXPECT_DEATH(m.text(4711), "no control 4711");
}

}  // namespace
