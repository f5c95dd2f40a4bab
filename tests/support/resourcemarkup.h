#pragma once

#include <QString>
#include <QTest>

namespace testsupport {

// How the formatted start of every text of addResourceMarkupRows() reads (see readabletext.h).
inline const QString kResourceMarkupLead = QStringLiteral("*Read this.*\nThen this.");

// Text from the service that names a resource, one row for each way Qt's rich text loads one:
// the columns "markup", where %1 stands for the absolute path of the file it names, and
// "endless", whether that file is a device without end. Each text starts with bold words and a
// line break, which must still show.
inline void addResourceMarkupRows() {
    QTest::addColumn<QString>("markup");
    QTest::addColumn<bool>("endless");

    const QString lead = QStringLiteral("<b>Read this.</b><br>Then this.");
    const auto row = [&lead](const char *name, const char *markup, bool endless = false) {
        QTest::newRow(name) << lead + QString::fromLatin1(markup) << endless;
    };
    row("picture by path", R"m(<img src="%1">)m");
    row("file: picture", R"m(<img src="file://%1">)m");
    row("floating picture", R"m(<img style="float: right" src="%1">)m");
    row("style sheet link", R"m(<link rel="stylesheet" type="text/css" href="%1">)m");
    row("@import", R"m(<style>@import url("%1");</style>)m");
    row("table background", R"m(<table background="%1"><tr><td>cell</td></tr></table>)m");
    row("cell background", R"m(<table><tr><td background="%1">cell</td></tr></table>)m");
    row("body background", R"m(<body background="%1">body</body>)m");
    row("span background-image", R"m(<span style="background-image: url(%1)">span</span>)m");
    row("paragraph background-image", R"m(<p style="background-image: url(%1)">paragraph</p>)m");
    // A PNG of a few bytes whose header declares 12000 x 12000 pixels: 576 MB once decoded.
    row("oversized data: picture",
        R"m(<img src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAALuAAAC7gCAYAAABRRYzxAAAAC0lEQVR4nGNgQAUAABAAATm9j2UAAAAASUVORK5CYII=">)m");
    row("device without end", R"m(<img src="%1">)m", true);
}

// The markup with %1 replaced by `path`.
inline QString resourceMarkup(QString markup, const QString &path) {
    return markup.replace(QLatin1String("%1"), path);
}

} // namespace testsupport
