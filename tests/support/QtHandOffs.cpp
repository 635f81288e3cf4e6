#include "QtHandOffs.h"

#include "UnderThreadSanitizer.h"

#if KDA_TEST_UNDER_TSAN

#include <QCoreApplication>
#include <QMetaObject>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdlib>

namespace {

// One clock for all hand-offs: Qt's post, invoke and queued emit calls made
// from our code are the releases (they run before Qt can deliver), the
// delivery of any event is the acquire.
char gHandOff;

template <typename F>
F QtDefinition(const char* inMangledName)
{
    void* const next = dlsym(RTLD_NEXT, inMangledName);
    if (next == nullptr)
        std::abort();
    return reinterpret_cast<F>(next);
}

bool AcquireBeforeDelivery(void** /*ioData*/)
{
    __tsan_acquire(&gHandOff);
    return false; // delivered as usual
}

} // namespace

// These definitions take the place of Qt's for the calls our code makes (Qt's
// own calls to them stay inside its library) and hand on to Qt's.
void QCoreApplication::postEvent(QObject* inReceiver, QEvent* inEvent, int inPriority)
{
    using tPost = void (*)(QObject*, QEvent*, int);
    static const tPost sNext = QtDefinition<tPost>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(&gHandOff);
    sNext(inReceiver, inEvent, inPriority);
}

bool QMetaObject::invokeMethodImpl(QObject* inObject, QtPrivate::QSlotObjectBase* inSlot, Qt::ConnectionType inType,
                                   void* outReturn)
{
    using tInvoke = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const tInvoke sNext = QtDefinition<tInvoke>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    __tsan_release(&gHandOff);
    return sNext(inObject, inSlot, inType, outReturn);
}

void QMetaObject::activate(QObject* inSender, const QMetaObject* inMeta, int inLocalSignalIndex, void** inArgv)
{
    using tActivate = void (*)(QObject*, const QMetaObject*, int, void**);
    static const tActivate sNext = QtDefinition<tActivate>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&gHandOff);
    sNext(inSender, inMeta, inLocalSignalIndex, inArgv);
}

namespace NKDATest {

void ShowQtHandOffsToThreadSanitizer()
{
    QInternal::registerCallback(QInternal::EventNotifyCallback, AcquireBeforeDelivery);
}

} // namespace NKDATest

#else

namespace NKDATest {

void ShowQtHandOffsToThreadSanitizer()
{
}

} // namespace NKDATest

#endif
