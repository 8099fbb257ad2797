// Dialog templates: the static description of a dialog as a table of controls
// placed in dialog units. A dialog unit is a quarter of the dialog font's
// average character width horizontally and an eighth of its height
// vertically, so a template keeps its proportions under any font.
#pragma once

#include <vector>

namespace ui {

// The identifier of controls that are never addressed (frames, labels).
inline constexpr int kNoId = -1;

// What an edit box's file name is for, when it holds one.
enum class FileRole {
  None,
  Read,       // a file the page reads
  Write,      // a file the page writes
  ReadWrite,  // read by one action, written by another
};

enum class ControlKind {
  GroupBox,           // frame with a caption; purely decorative
  Static,             // one line of text
  Icon,               // the application icon
  Edit,               // single-line edit box
  PasswordEdit,       // single-line edit box whose characters are masked
  MultiLineEdit,      // multi-line edit box, accepts Return, scrolls vertically;
                      // the host shows whole lines only and lets it grow
  RadioButton,        // automatic radio button (see DialogModel for groups)
  PushButton,         //
  DefaultPushButton,  // push button pressed by Return
  DropDownList,       // non-editable combo box; items inserted at explicit positions
  TabControl,         // row of tab labels over an area that hosts child dialogs
};

struct DluRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
};

struct ControlTemplate {
  ControlKind kind;
  int id;            // control number, or kNoId
  const char* text;  // UTF-8; may be empty
  DluRect rect;      // for a drop-down list the height is that of the open list
  // Starts a new radio group even when the previous control is a radio button.
  bool groupStart = false;
  // Multi-line edits: the length of the longest unbroken text (a hex key, say)
  // that the box must show whole, without scrolling, at any size the host
  // gives the dialog. The host makes the box that many lines high at least,
  // and gives a page's spare height to the boxes without such a length.
  int wholeChars = 0;
  // Edit boxes: the host puts a small copy button beside the box. A secret
  // box's text (a private key) leaves the clipboard again after a while.
  enum class Copy { None, Plain, Secret };
  Copy copy = Copy::None;
  // Edit boxes that hold a file name (always, or in the page's file mode,
  // see DialogModel::setNamesFile): the host puts a browse button ("浏览…")
  // beside the box, and a file dropped on the box puts its path there.
  FileRole file = FileRole::None;
  // Key boxes: a file dropped on the box while it holds no file name goes to
  // the page's drop handler (DialogModel::onFileDrop), which puts the key
  // file's text there.
  bool keyFile = false;
  // Multi-line edits whose contents are one line by nature (an identity, a
  // digest): Return never breaks the line there but presses the dialog's
  // default button, as in a single-line box. In other multi-line edits
  // Return starts a new line and Ctrl+Return presses the default button.
  bool oneLine = false;
  // Edit boxes: the operator can select and copy the text but not change it
  // (the page writes it).
  bool readOnly = false;
};

struct DialogTemplate {
  int resourceId;
  const char* caption;  // UTF-8; empty for child dialogs
  int width;            // dialog units
  int height;
  int pointSize;  // of the dialog font
  std::vector<ControlTemplate> controls;
  // A top-level dialog the operator may resize: its tab control takes the
  // difference from the natural size, and each page scrolls while the page
  // area is smaller than the page needs. Other dialogs keep their natural
  // size.
  bool resizable = false;
};

}  // namespace ui
