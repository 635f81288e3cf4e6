#pragma once

#include <QEvent>
#include <QString>

// A document handed to the running application (command line or the
// desktop's file-open request), posted to the application object.
class COpenEvent : public QEvent
{
public:
    enum : int { kOpenEventType = 7841 };

    explicit COpenEvent(const QString& inPath);

    const QString& GetPath() const { return mPath; }

private:
    QString mPath;
};
