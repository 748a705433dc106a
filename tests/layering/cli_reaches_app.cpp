// Must not build: the command line never sees the window.
#include "app/MainWindow.h"
