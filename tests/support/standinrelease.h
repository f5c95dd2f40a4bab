#pragma once

#include "tests/support/testfiles.h"
#include "tools/devservice/devservice.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// For test programs built with pebblecrest_use_standin_game(), which names the stand-in game.
#ifndef PEBBLECREST_STANDIN_GAME
#error "standinrelease.h needs PEBBLECREST_STANDIN_GAME"
#endif

namespace testsupport {

// Copies the stand-in game into the working directory as the installation's "pebblecrest.exe".
// The game inherits the process's environment, in which it is told to end by itself
// `exitAfterMs` after it started.
inline bool installStandInGame(int exitAfterMs) {
    qputenv("PEBBLECREST_STANDIN_EXIT_AFTER_MS", QByteArray::number(exitAfterMs));
    return QFile::copy(QStringLiteral(PEBBLECREST_STANDIN_GAME), QStringLiteral("pebblecrest.exe"));
}

// A release of one small file on the stand-in service, for the launcher version "2.0.1", and
// the stand-in game installed: the first update check downloads the file and enables Play, and
// Play starts a game that ends by itself. The service reads the file from this object's folder,
// so it lives as long as the release is served.
class StandInRelease {
public:
    bool publish(devservice::DevService &service, int gameExitAfterMs, QString *error) {
        const QString file = m_folder.filePath(QStringLiteral("data/hello.txt"));
        if (!m_folder.isValid() || !writeFile(file, "hello from the release\n")) {
            *error = QStringLiteral("%1: cannot be written").arg(file);
            return false;
        }
        if (!service.setReleaseFolder(m_folder.path(), QStringLiteral("2.0.1"), error))
            return false;
        if (!installStandInGame(gameExitAfterMs)) {
            *error = QStringLiteral("the stand-in game cannot be copied into the installation");
            return false;
        }
        return true;
    }

private:
    QTemporaryDir m_folder;
};

} // namespace testsupport
