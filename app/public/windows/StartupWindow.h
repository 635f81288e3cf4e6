#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class CUrlLabel;

// Shown in place of the main window when the search at start-up found no
// console: says so, gives advice, links to the read-me and offers "Quit".
class CStartupWindow : public QWidget
{
    Q_OBJECT
public:
    static const char* const kStartupScreenName;
    static const QString kAdviceCheckConnection;
    static const QString kAdvicePortsInUse;

    using tUrlOpener = std::function<void(const QUrl&)>;

    CStartupWindow(QWidget* inParent, Qt::WindowFlags inFlags);

    void SetAdvice(const QString& inAdvice);
    QString GetAdvice() const;

    // The read-me in the application's resources folder, or in another.
    static QUrl ReadmeUrl();
    static QUrl ReadmeUrlIn(const QString& inResourcesFolder);

    // How the read-me link is opened; the desktop's viewer unless replaced.
    void SetUrlOpener(tUrlOpener inOpener);

protected:
    void showEvent(QShowEvent* inEvent) override;
    // The window is a dialog of the hidden main window, so closing it would
    // not end the program by itself.
    void closeEvent(QCloseEvent* inEvent) override;

private:
    QVBoxLayout* mLayout;
    QLabel* mAdviceLabel;
    QLabel* mVersionLabel;
    QHBoxLayout* mButtonLayout;
    QPushButton* mQuitButton;
    QString mVersion;
    CUrlLabel* mUrlLabel;
};
