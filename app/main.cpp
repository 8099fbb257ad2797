#include "CDunmor_PavrelApp.h"

int main(int argc, char** argv) { return CDunmor_PavrelApp().InitInstance(argc, argv); }
