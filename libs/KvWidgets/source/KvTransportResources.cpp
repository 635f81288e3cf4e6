#include "KvTransportResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitTree()
{
    Q_INIT_RESOURCE(KvTransport);
}

namespace NKvWidgets {

void InitTransportResources()
{
    static const bool sDone = (InitTree(), true);
    (void)sDone;
}

} // namespace NKvWidgets
