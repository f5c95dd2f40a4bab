/*
 * Starts the launcher: loads the configuration file from the current folder, shows the window,
 * runs the event loop, then tears the window down under a deadline that ends the process with the
 * loop's status if teardown overruns.
 */
#include "app/config/launcherconfig.h"
#include "app/exitdeadline.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMessageBox>

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[]) {
    // The saved-credential store encrypts with this cipher.
    EVP_add_cipher(EVP_aes_256_cbc());

    QApplication app(argc, argv);

    QString error;
    const auto config = LauncherConfig::fromFile(
        QDir::current().absoluteFilePath(QString::fromLatin1(LauncherConfig::kFileName)), &error);
    // A missing or unreadable configuration ends the program before any window exists, with the
    // reason on stderr and in a box.
    if (!config) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        QMessageBox::critical(nullptr, QStringLiteral("Pebblecrest Studios"), error);
        return 1;
    }
    LauncherConfig::install(*config);

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/ImpressBT.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/GROBOLD.ttf"));

    auto window = std::make_unique<MainWindow>();
    window->show();
    const int status = app.exec();
    {
        // The close has taken the window from the screen; its teardown follows.
        const ExitDeadline deadline(kTeardownLimit, status);
        window.reset();
    }
    return status;
}
