// Must not build: the command line never sees a widget.
#include "controls/PictureBox.h"
