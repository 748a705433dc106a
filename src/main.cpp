#include "app/Startup.h"
#include "handlers/Handlers.h"

int main(int argc, char **argv)
{
    return tilvane::startup(argc, argv, tilvane::programHandlers(), tilvane::releasePictureNameSlot,
                            tilvane::installWindowActions);
}
