// The application object: starts the window system, runs the main window
// modally, and ends the process when it closes.
#pragma once

class CDunmor_PavrelApp {
 public:
  // Returns the process exit status.
  int InitInstance(int argc, char** argv);
};
