#pragma once

#include "tests/support/mouse.h"

#include <QLabel>
#include <QPoint>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace testsupport {

// Where `href` shows in `label`, found as a player finds a link: by moving the pointer over the
// label until it says the link is under it. Nothing when the label shows no such link.
inline std::optional<QPoint> linkPosition(QLabel *label, const QString &href) {
    std::optional<QPoint> found;
    QPoint pointer;
    const QMetaObject::Connection hovered =
        QObject::connect(label, &QLabel::linkHovered, [&](const QString &link) {
            if (!found && link == href)
                found = pointer;
        });
    for (int y = 0; y < label->height() && !found; y += 2) {
        for (int x = 0; x < label->width() && !found; x += 2) {
            pointer = QPoint(x, y);
            sendMouse(label, QEvent::MouseMove, Qt::NoButton, Qt::NoButton,
                      label->mapToGlobal(pointer));
        }
    }
    QObject::disconnect(hovered);
    return found;
}

// Clicks the link to `href` in the first visible label of `window` that shows one; false when
// none does.
inline bool clickLink(QWidget *window, const QString &href) {
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        if (const std::optional<QPoint> at = linkPosition(label, href)) {
            QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, *at);
            return true;
        }
    }
    return false;
}

// The links that a message of the service may hold, each with whether it reaches the desktop:
// the columns "href" and "opens". Only web addresses may be opened, whatever the case of
// their scheme.
inline void addServiceLinkRows() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("opens");

    QTest::newRow("file") << "file:///tmp/x/evil.sh" << false;
    QTest::newRow("FILE in capitals") << "FILE:///tmp/x/evil.sh" << false;
    QTest::newRow("custom scheme") << "gamehelper://reset/password" << false;
    QTest::newRow("http") << "http://example.invalid/reset" << true;
    QTest::newRow("https") << "https://example.invalid/reset" << true;
}

// Every scheme of those rows, for a stand-in of the desktop's opener.
inline QStringList serviceLinkSchemes() {
    return {QStringLiteral("file"), QStringLiteral("gamehelper"), QStringLiteral("http"),
            QStringLiteral("https")};
}

} // namespace testsupport
