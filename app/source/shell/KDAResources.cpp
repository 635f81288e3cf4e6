#include "KDAResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitTree()
{
    Q_INIT_RESOURCE(KDAssistant);
}

void KDAInitResources()
{
    static const bool sDone = (InitTree(), true);
    (void)sDone;
}
