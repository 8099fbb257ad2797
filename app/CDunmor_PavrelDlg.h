// The main window: the tab control with the thirteen pages, the hash and key
// selectors, and the about item of the window's own menu. Its title shows
// the selections ("Pavrel — SM2 · SM3"), as do the pages that use them.
// Escape does not close it.
#pragma once

#include <array>
#include <memory>

#include "PavrelPage.h"
#include "ui/DialogModel.h"
#include "ui/Services.h"

class CDunmor_PavrelDlg {
 public:
  static constexpr int kPageCount = 13;
  static constexpr int kTabControl = 1000;
  static constexpr int kHashSelector = 1015;
  static constexpr int kKeySelector = 1016;
  static constexpr int kAboutCommand = 16;  // low four bits are the system's

  explicit CDunmor_PavrelDlg(const ui::Services& services);
  ~CDunmor_PavrelDlg();

  ui::DialogModel& dialog() { return dialog_; }
  const AlgSelections& selections() const { return selections_; }
  int currentPage() const { return current_; }
  PavrelPage& page(int index) { return *pages_.at(static_cast<std::size_t>(index)); }
  // The tab label of page |index|.
  static const char* pageLabel(int index);

 private:
  void OnInitDialog();
  void OnTabSelChange();
  void OnHashSelChange();
  void OnKeySelChange();
  void OnSysCommand(int command);
  void OnCancel();
  // The window title and the pages' lines of what they use, after a
  // selector changed.
  void showSelections();

  ui::DialogModel dialog_;
  AlgSelections selections_;
  PageContext context_;
  std::array<std::unique_ptr<PavrelPage>, kPageCount> pages_;
  int current_ = 0;
};
