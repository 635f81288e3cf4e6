#pragma once

#include <QEvent>
#include <QString>

// A request to the host browser panel, posted by its folder view and its
// Browse menu. The event type is 1000 plus the kind.
class CHostListItemSelectEvent : public QEvent
{
public:
    enum tKind : int { kHostListItemSelect_AddFavItem = 8, kHostListItemSelect_OpenFolder = 9 };
    enum : int { kHostListItemSelectBase = 1000 };

    CHostListItemSelectEvent(int inKind, const QString& inPath);

    int GetKind() const { return mKind; }
    const QString& GetPath() const { return mPath; }

    static void Post(QObject* inReceiver, int inKind, const QString& inPath);

private:
    int mKind;
    QString mPath;
};
