/*
 * Reaches what card code shares: the communicator through the connection manager's instance, the
 * project manager's instance, and metering through the application object when one exists.
 */
#include "CardServices.h"

#include "Application.h"
#include "ConnectionManager.h"
#include "KXCommunicator.h"
#include "ProjectManager.h"

namespace NCardServices {

CKXCommunicator& Communicator()
{
    return CConnectionManager::Instance().GetKXCommunicator();
}

CProjectManager& Manager()
{
    return CProjectManager::Instance();
}

void SetMetering(bool inOn)
{
    if (CApplication* app = CApplication::KDAApp())
        app->SendMeterControl(inOn);
}

} // namespace NCardServices
