#include "KDAMain.h"

#include "Application.h"
#include "ApplicationFontLoader.h"
#include "KDAParmFactory.h"
#include "KDAResources.h"
#include "ParmManager.h"

int KDAMain(int& ioArgc, char** ioArgv, const std::function<void(CApplication&)>& inPrepare)
{
    KDAInitResources();
    // The parameter manager exists, with the application's factory, before
    // anything registers a parameter. It keeps the factory for the run.
    CParmManager::Instance()->Customize(new CKDAParmFactory());

    CApplication app(ioArgc, ioArgv);
    int result = 0;
    {
        CApplicationFontLoader fonts;
        if (inPrepare)
            inPrepare(app);
        app.Init();
        result = app.exec();
    }
    return result;
}
