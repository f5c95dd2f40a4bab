#include "tools/standin-game/standinwindow.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

// Stands in for the game executable: records the variables the launcher handed it in
// "standin-game-env.json" (a variable that was not set is written as null), then runs until its
// window is closed.
int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    QJsonObject record;
    for (const char *name : {"PEBBLECREST_LAUNCHER", "GX_USERNAME", "GX_GAMESERVER"}) {
        const QString key = QLatin1String(name);
        record.insert(key, env.contains(key) ? QJsonValue(env.value(key)) : QJsonValue());
    }
    QSaveFile file(QStringLiteral("standin-game-env.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(record).toJson()) < 0 ||
        !file.commit()) {
        std::fputs("pebblecrest-standin-game: cannot write standin-game-env.json\n", stderr);
        return 1;
    }

    StandinWindow window(env.value(QStringLiteral("GX_GAMESERVER")));
    window.show();

    // Lets tests run the stand-in without anyone to close its window.
    bool ok = false;
    const int exitAfterMs =
        env.value(QStringLiteral("PEBBLECREST_STANDIN_EXIT_AFTER_MS")).toInt(&ok);
    if (ok && exitAfterMs >= 0)
        QTimer::singleShot(exitAfterMs, &window, &QWidget::close);

    return app.exec();
}
