// Draws every picture of the launcher's resource bundle into the folder given as the only
// argument, or with --news-pictures the pictures of the demo's news articles. Exits non-zero
// when a picture cannot be written.

#include "tools/artgen/artwork.h"
#include "tools/artgen/newsart.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QSize>
#include <QTextStream>

#include <functional>

namespace {

// fileName is written inside the output folder, and size is the size the drawing must come out at.
// A picture of any other size stops the run before it is saved.
struct Picture {
    const char *fileName;
    QSize size;
    std::function<QImage()> draw;
};

using artgen::ButtonState;

// Entries are drawn and written in this order. The round buttons have no disabled file, and cancel
// has only normal and pressed.
const Picture kPictures[] = {
    {"base.png", {1005, 809}, artgen::drawBase},
    {"icon.png", {256, 256}, artgen::drawIcon},
    {"play_normal.png", {484, 279}, [] { return artgen::drawPlayButton(ButtonState::Normal); }},
    {"play_hover.png", {484, 279}, [] { return artgen::drawPlayButton(ButtonState::Hover); }},
    {"play_click.png", {484, 279}, [] { return artgen::drawPlayButton(ButtonState::Pressed); }},
    {"play_disable.png", {484, 279}, [] { return artgen::drawPlayButton(ButtonState::Disabled); }},
    {"close_normal.png", {55, 58}, [] { return artgen::drawCloseButton(ButtonState::Normal); }},
    {"close_hover.png", {55, 58}, [] { return artgen::drawCloseButton(ButtonState::Hover); }},
    {"close_click.png", {55, 58}, [] { return artgen::drawCloseButton(ButtonState::Pressed); }},
    {"min_normal.png", {56, 57}, [] { return artgen::drawMinimizeButton(ButtonState::Normal); }},
    {"min_hover.png", {56, 57}, [] { return artgen::drawMinimizeButton(ButtonState::Hover); }},
    {"min_click.png", {56, 57}, [] { return artgen::drawMinimizeButton(ButtonState::Pressed); }},
    {"set_normal.png", {57, 58}, [] { return artgen::drawSettingsButton(ButtonState::Normal); }},
    {"set_hover.png", {57, 58}, [] { return artgen::drawSettingsButton(ButtonState::Hover); }},
    {"set_click.png", {57, 58}, [] { return artgen::drawSettingsButton(ButtonState::Pressed); }},
    {"credentialsbox.png", {453, 60}, artgen::drawCredentialsBox},
    {"news_frame.png", {494, 503}, artgen::drawNewsFrame},
    {"checked.png", {64, 64}, [] { return artgen::drawCheckBox(true); }},
    {"unchecked.png", {64, 64}, [] { return artgen::drawCheckBox(false); }},
    {"loading_empty.png", {408, 206}, [] { return artgen::drawLoading(false); }},
    {"loading_full.png", {408, 206}, [] { return artgen::drawLoading(true); }},
    {"cancel.png", {64, 64}, [] { return artgen::drawCancelButton(ButtonState::Normal); }},
    {"cancel_pressed.png", {64, 64}, [] { return artgen::drawCancelButton(ButtonState::Pressed); }},
    {"news_background.png", {512, 384}, artgen::drawNewsBackground},
    {"news_background_mask.png", {512, 384}, artgen::drawNewsBackgroundMask},
    {"popup.png", {541, 360}, artgen::drawPopup},
    {"popupalpha.png", {541, 360}, artgen::drawPopupAlpha},
    {"scroll_base.png", {375, 480}, artgen::drawScrollBase},
    {"scroll_frame.png", {522, 534}, artgen::drawScrollFrame},
    {"scrollbar.png", {60, 481}, artgen::drawScrollbar},
    {"scrollbar_handle.png", {15, 38}, artgen::drawScrollbarHandle},
    {"settings_dropdown_menu.png", {164, 32}, artgen::drawDropdownMenu},
};

// The demo's articles (tools/run-demo.sh); served by the stand-in service, not bundled.
const artgen::NewsPicture kNewsPictures[] = {
    {"release.png", QStringLiteral("Version 2.0.1"), QColor(29, 53, 87), QColor(69, 123, 157),
     QColor(230, 230, 240), 1},
    {"event.png", QStringLiteral("Harbour Festival"), QColor(242, 232, 207), QColor(106, 153, 78),
     QColor(188, 71, 73), 2},
    {"maintenance.png", QStringLiteral("Maintenance"), QColor(244, 162, 97), QColor(188, 71, 73),
     QColor(90, 90, 100), 3},
    {"community.png", QStringLiteral("Community"), QColor(224, 170, 255), QColor(90, 24, 154),
     QColor(255, 215, 0), 4},
};

// Fails when Qt cannot load the file (negative id) or when the file does not provide the expected
// family name. A wrong family is reported rather than letting lettering fall back to some other
// font.
bool registerFont(const QString &path, const QString &family, QTextStream &err) {
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(family)) {
        err << "cannot load the font family " << family << " from " << path << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    // Drawing needs no display; the offscreen platform keeps the tool usable on build hosts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A GUI application object must exist before QFontDatabase or any font rendering is used.
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList arguments = app.arguments();
    // removeAll takes the flag out wherever it stands, so it may come before or after the folder,
    // and repeating it counts as once.
    const bool newsPictures = arguments.removeAll(QStringLiteral("--news-pictures")) > 0;
    // After the flag is removed, only the program name and one folder may remain; a call with "out
    // extra" prints the usage and exits with 2.
    if (arguments.size() != 2) {
        err << "usage: " << arguments.value(0) << " [--news-pictures] OUTPUT_DIR\n";
        return 2;
    }
    const QDir outputDir(arguments.at(1));
    // mkpath creates any missing parents and also succeeds when the folder already exists.
    if (!QDir().mkpath(outputDir.absolutePath())) {
        err << "cannot create " << outputDir.absolutePath() << '\n';
        return 1;
    }

    // The lettering uses the bundled fonts, so that the pictures match the launcher's texts.
    if (!registerFont(QStringLiteral(":/fonts/GROBOLD.ttf"), QStringLiteral("GROBOLD"), err) ||
        !registerFont(QStringLiteral(":/fonts/ImpressBT.ttf"), QStringLiteral("Impress BT"), err))
        return 1;

    // News mode writes only the news pictures, without a size check, and returns without drawing
    // the bundle.
    if (newsPictures) {
        for (const artgen::NewsPicture &picture : kNewsPictures) {
            const QString path = outputDir.filePath(QString::fromLatin1(picture.fileName));
            // The first failed write ends the run with 1; files written before it stay in place.
            if (!artgen::drawNewsPicture(picture).save(path, "PNG")) {
                err << "cannot write " << path << '\n';
                return 1;
            }
            out << path << '\n';
        }
        return 0;
    }

    // Pictures are checked and saved one by one, so a failure part way leaves the earlier files
    // written.
    for (const Picture &picture : kPictures) {
        const QImage image = picture.draw();
        const QString path = outputDir.filePath(QString::fromLatin1(picture.fileName));
        // The size is checked before saving, so a picture drawn at the wrong size is never
        // written.
        if (image.size() != picture.size) {
            err << path << ": drawn at " << image.width() << 'x' << image.height() << " instead of "
                << picture.size.width() << 'x' << picture.size.height() << '\n';
            return 1;
        }
        if (!image.save(path, "PNG")) {
            err << "cannot write " << path << '\n';
            return 1;
        }
        out << path << '\n';
    }
    return 0;
}
