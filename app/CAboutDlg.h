// The about box.
#pragma once

#include "ui/DialogModel.h"
#include "ui/Services.h"

class CAboutDlg {
 public:
  CAboutDlg();
  ui::DialogModel& dialog() { return dialog_; }
  // Runs the box modally; returns when "确定" or the close box ends it.
  int DoModal(ui::ModalRunner& runner) { return runner.runModal(dialog_); }

  static constexpr int kIconId = 128;

 private:
  ui::DialogModel dialog_;
};
