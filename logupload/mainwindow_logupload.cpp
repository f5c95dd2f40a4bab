// The main window's share of the log upload: the graphics-driver warning. Built into the app
// library with the rest of MainWindow.
#include "app/mainwindow.h"

#include "app/config/launcherconfig.h"

#include <QDesktopServices>
#include <QMessageBox>

void MainWindow::showGPUWarning() {
    static const QString text =
        QStringLiteral("Pebblecrest could not start with your current graphics card drivers!\n\n"
                       "Your drivers do not support OpenGL contexts.\n\n"
                       "It's highly likely that you are missing your graphics card drivers.\n\n"
                       "Please install them from your manufacturer's website!\n"
                       "We've opened an online article with further help on your computer.");
    static const QUrl kDriverHelpUrl(
        LauncherConfig::instance().driverHelpUrl.toString(QUrl::FullyEncoded), QUrl::TolerantMode);

    // Raised during the log collection in the constructor: the box comes before the window is
    // shown, and the article opens only once the player has closed it.
    QMessageBox::warning(this, QStringLiteral("GPU Error"), text, QMessageBox::Ok,
                         QMessageBox::NoButton);
    QDesktopServices::openUrl(kDriverHelpUrl);
}
