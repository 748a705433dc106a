// Builds: the command line's layer sees the document, the renderer and the platform.
#include "document/Document.h"
#include "platform/AtomicFile.h"
#include "render/Avatar.h"
