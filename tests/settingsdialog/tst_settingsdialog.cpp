/*
 * Exercises SettingsDialog against a real Settings store backed by user/settings.json, in a fresh
 * working folder for each test. Each test opens the store, either from a JSON object written to
 * the file or with no file as a first run, and builds the dialog on it. It then reads the widgets
 * through shown(), changes them through apply(), ends the dialog with accept or reject, and
 * compares the widgets, the store's m_json and the file bytes. Together the tests pin the form's
 * layout and skin, how stored values map to rows, which key each change writes, the extra custom
 * resolution row, what Cancel and a failed save leave behind, and dragging the frameless window.
 */
#include "app/settings/settings.h"
#include "settingsdialog/settingsdialog.h"
#include "tests/support/testmain.h"
#include "ui_settingsdialog.h"

#include "tests/support/filesizelimit.h"
#include "tests/support/messagecapture.h"
#include "tests/support/mouse.h"
#include "tests/support/testfiles.h"
#include "tests/support/workingfolder.h"

#include <QBitmap>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

// The path is relative, so it resolves inside the WorkingFolder that init() creates.
const QString kPath = QStringLiteral("user/settings.json");

// These are the exact bytes a first-run OK is expected to write: both sections present but empty.
const QByteArray kFirstRunFile = "{\n"
                                 "    \"game\": {\n"
                                 "    },\n"
                                 "    \"video\": {\n"
                                 "    }\n"
                                 "}\n";

// A missing or unparseable file gives an empty object, so checks then fail on content rather than
// on a null document.
QJsonObject fileObject() {
    return QJsonDocument::fromJson(readFile(kPath)).object();
}

// Both helpers build a file with both sections present and only one filled, so a row can vary a
// single section.
QJsonObject withVideo(const QJsonObject &video) {
    return QJsonObject{{"game", QJsonObject()}, {"video", video}};
}

QJsonObject withGame(const QJsonObject &game) {
    return QJsonObject{{"game", game}, {"video", QJsonObject()}};
}

// What the dialog shows, row by row.
struct Shown {
    int resolutionRow;
    QString resolutionText;
    // This is 10 for the fixed table, and 11 when a stored pair outside the table adds a custom
    // row.
    int resolutionRows;
    int screenModeRow;
    int aspectRatioRow;
    int languageRow;
    bool fps;
};

// Together with toString, this lets QCOMPARE compare whole Shown values and print both sides when
// they differ.
bool operator==(const Shown &a, const Shown &b) {
    return a.resolutionRow == b.resolutionRow && a.resolutionText == b.resolutionText &&
           a.resolutionRows == b.resolutionRows && a.screenModeRow == b.screenModeRow &&
           a.aspectRatioRow == b.aspectRatioRow && a.languageRow == b.languageRow && a.fps == b.fps;
}

char *toString(const Shown &shown) {
    return QTest::toString(QStringLiteral("resolution row %1 \"%2\" of %3, screen mode %4, "
                                          "aspect %5, language %6, fps %7")
                               .arg(shown.resolutionRow)
                               .arg(shown.resolutionText)
                               .arg(shown.resolutionRows)
                               .arg(shown.screenModeRow)
                               .arg(shown.aspectRatioRow)
                               .arg(shown.languageRow)
                               .arg(shown.fps));
}

// The first-run view: the first row of every box, "640 x 480" out of ten table rows, and the FPS
// meter unticked.
const Shown kFirstRunShown{0, "640 x 480", 10, 0, 0, 0, false};

// A resolution case differs from the first-run view only in these three fields, so the rest is
// copied.
Shown shownWith(int row, const QString &text, int rows) {
    Shown shown = kFirstRunShown;
    shown.resolutionRow = row;
    shown.resolutionText = text;
    shown.resolutionRows = rows;
    return shown;
}

// A change the player makes: a box by object name and the row to pick, or "fpsBox" and 1 for
// ticked, 0 for unticked.
struct Change {
    QString widget;
    int value;
};

} // namespace

// These declarations let Shown and Change serve as QTest data columns and be read back through
// QFETCH.
Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(Change)

class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void formKeepsAGivenObjectName();
    void loadShowsStored_data();
    void loadShowsStored();
    void changeWritesKey_data();
    void changeWritesKey();
    void customRow_data();
    void customRow();
    void firstRunOkAddsNoKey();
    void cancelRestoresFile_data();
    void cancelRestoresFile();
    void failedSaveKeepsFile();
    void drag_data();
    void drag();

private:
    // The store loaded from `file` (no file: a first run), and the dialog on it.
    void openOn(const QJsonObject &file);
    void openOnFirstRun();
    template <typename T> T *child(const char *name) const;
    Shown shown() const;
    void apply(const Change &change);

    // Members are destroyed in reverse order: the dialog, which holds a raw pointer to the store,
    // goes before the store, and the store goes before the folder its file lives in. cleanup()
    // resets them in the same order.
    std::unique_ptr<WorkingFolder> m_folder;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<SettingsDialog> m_dialog;
};

void TestSettingsDialog::init() {
    // init() runs before every data row, so each row starts without settings.json.
    m_folder = std::make_unique<WorkingFolder>();
    QVERIFY(m_folder->isValid());
}

void TestSettingsDialog::cleanup() {
    m_dialog.reset();
    m_settings.reset();
    m_folder.reset();
}

void TestSettingsDialog::openOn(const QJsonObject &file) {
    // The file is written before Settings is built, because the tests expect the store to hold the
    // file's content right after construction.
    QVERIFY(writeFile(kPath, QJsonDocument(file).toJson()));
    m_settings = std::make_unique<Settings>(nullptr);
    m_dialog = std::make_unique<SettingsDialog>(nullptr, m_settings.get());
}

void TestSettingsDialog::openOnFirstRun() {
    // No file is written, so the store starts from the first-run state.
    m_settings = std::make_unique<Settings>(nullptr);
    m_dialog = std::make_unique<SettingsDialog>(nullptr, m_settings.get());
}

template <typename T> T *TestSettingsDialog::child(const char *name) const {
    // qFatal is used instead of returning null, so a renamed widget stops the run with its name
    // rather than crashing later on a null pointer.
    T *found = m_dialog->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

Shown TestSettingsDialog::shown() const {
    const auto *resolution = child<QComboBox>("resolutionBox");
    return {resolution->currentIndex(),
            resolution->currentText(),
            resolution->count(),
            child<QComboBox>("screenModeBox")->currentIndex(),
            child<QComboBox>("aspectRatioBox")->currentIndex(),
            child<QComboBox>("languageBox")->currentIndex(),
            child<QCheckBox>("fpsBox")->isChecked()};
}

void TestSettingsDialog::apply(const Change &change) {
    // Any widget name other than fpsBox is taken to be a combo box, and the change is made in code
    // rather than by mouse.
    if (change.widget == QLatin1String("fpsBox"))
        child<QCheckBox>("fpsBox")->setChecked(change.value != 0);
    else
        child<QComboBox>(qPrintable(change.widget))->setCurrentIndex(change.value);
}

void TestSettingsDialog::form() {
    openOnFirstRun();

    QCOMPARE(m_dialog->objectName(), QStringLiteral("SettingsDialog"));
    // The window is frameless and has no title bar, which is why drag() checks that pressing on
    // the dialog itself moves it.
    QCOMPARE(m_dialog->windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
    QCOMPARE(m_dialog->size(), QSize(541, 360));
    QCOMPARE(m_dialog->pos(), QPoint(650, 300));
    // The mask is taken from the popup image's alpha, so a point in the middle is inside while the
    // corner pixel is cut away.
    QCOMPARE(m_dialog->mask(), QRegion(QPixmap(QStringLiteral(":/images/popupalpha.png")).mask()));
    QVERIFY(m_dialog->mask().contains(QPoint(270, 200)));
    QVERIFY(!m_dialog->mask().contains(QPoint(1, 1)));

    // Every picture the skin names is in the resources; a wrong name would just paint nothing.
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    QStringList pictures;
    // Collects the argument of each url(...) in the order the style sheet names them.
    for (auto it = url.globalMatch(m_dialog->styleSheet()); it.hasNext();)
        pictures << it.next().captured(1);
    QCOMPARE(pictures,
             (QStringList{":/images/popup.png", ":/images/checked.png", ":/images/unchecked.png"}));
    for (const QString &picture : pictures)
        QVERIFY2(!QPixmap(picture).isNull(), qPrintable(picture));

    auto *layout = qobject_cast<QFormLayout *>(m_dialog->layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(60, 100, 60, 40));
    // There are eight rows: five labelled fields, rows 5 and 6 with nothing in the label or field
    // role, and the button box on row 7 in the field column.
    QCOMPARE(layout->rowCount(), 8);
    const QStringList labels{"Screen Resolution", "Screen Mode", "FPS Meter", "Aspect Ratio",
                             "Game Language"};
    const QStringList fields{"resolutionBox", "screenModeBox", "fpsBox", "aspectRatioBox",
                             "languageBox"};
    for (int row = 0; row < labels.size(); ++row) {
        auto *label = qobject_cast<QLabel *>(layout->itemAt(row, QFormLayout::LabelRole)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), labels.at(row));
        QCOMPARE(label->font().family().toLower(), QStringLiteral("grobold"));
        QCOMPARE(layout->itemAt(row, QFormLayout::FieldRole)->widget()->objectName(),
                 fields.at(row));
    }
    // The check box has no text of its own; its caption is the form row's label.
    QVERIFY(child<QCheckBox>("fpsBox")->text().isEmpty());
    for (int row : {5, 6}) {
        QVERIFY(!layout->itemAt(row, QFormLayout::LabelRole));
        QVERIFY(!layout->itemAt(row, QFormLayout::FieldRole));
    }
    auto *buttons =
        qobject_cast<QDialogButtonBox *>(layout->itemAt(7, QFormLayout::FieldRole)->widget());
    QVERIFY(buttons);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    QStringList resolutions;
    for (int row = 0; row < child<QComboBox>("resolutionBox")->count(); ++row)
        resolutions << child<QComboBox>("resolutionBox")->itemText(row);
    // These are the ten fixed table rows. A stored pair outside them gets an eleventh row, as
    // loadShowsStored shows.
    QCOMPARE(resolutions, (QStringList{"640 x 480", "800 x 600", "1024 x 768", "1280 x 720",
                                       "1280 x 1024", "1440 x 900", "1600 x 900", "1600 x 1200",
                                       "1920 x 1080", "2560 x 1440"}));

    // The buttons end the dialog the usual way.
    QSignalSpy accepted(m_dialog.get(), &QDialog::accepted);
    QSignalSpy rejected(m_dialog.get(), &QDialog::rejected);
    // Both buttons are clicked on the same dialog, and each click emits its signal exactly once.
    buttons->button(QDialogButtonBox::Ok)->click();
    buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(rejected.size(), 1);
}

void TestSettingsDialog::formKeepsAGivenObjectName() {
    // setupUi must leave an object name that was set before it alone, while SettingsDialog itself
    // ends up named "SettingsDialog".
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("mine"));
    Ui::SettingsDialog form;
    form.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QStringLiteral("mine"));
}

void TestSettingsDialog::loadShowsStored_data() {
    QTest::addColumn<bool>("firstRun");
    QTest::addColumn<QJsonObject>("file");
    QTest::addColumn<Shown>("expected");

    const auto resolution = [](const QJsonValue &value) {
        return withVideo({{"resolution", value}});
    };
    Shown windowed = kFirstRunShown;
    windowed.screenModeRow = 1;
    Shown retro = kFirstRunShown;
    retro.aspectRatioRow = 1;
    Shown german = kFirstRunShown;
    german.languageRow = 1;
    Shown fps = kFirstRunShown;
    fps.fps = true;

    // A missing file and a file with no sections both show the first-run view.
    QTest::newRow("first run") << true << QJsonObject() << kFirstRunShown;
    QTest::newRow("no sections") << false << QJsonObject() << kFirstRunShown;
    // A pair from the table selects its own row; 1920 x 1080 is row 8.
    QTest::newRow("[1920, 1080]") << false << resolution(QJsonArray{1920, 1080})
                                  << shownWith(8, "1920 x 1080", 10);
    // A pair not in the table is appended as row 10, making 11 rows in all.
    QTest::newRow("[1366, 768]") << false << resolution(QJsonArray{1366, 768})
                                 << shownWith(10, "1366 x 768", 11);
    // An array of any length but two, a string or null is ignored, and the first-run view stays.
    QTest::newRow("[1920]") << false << resolution(QJsonArray{1920}) << kFirstRunShown;
    QTest::newRow("three numbers")
        << false << resolution(QJsonArray{1920, 1080, 60}) << kFirstRunShown;
    QTest::newRow("a string") << false << resolution("1920 x 1080") << kFirstRunShown;
    QTest::newRow("null") << false << resolution(QJsonValue()) << kFirstRunShown;
    // A two-element array whose first element is not an integer still adds a custom row, with the
    // width read as 0.
    QTest::newRow("[1920.5, 1080]")
        << false << resolution(QJsonArray{1920.5, 1080}) << shownWith(10, "0 x 1080", 11);
    QTest::newRow("[\"1920\", 1080]")
        << false << resolution(QJsonArray{"1920", 1080}) << shownWith(10, "0 x 1080", 11);
    // Only the exact lower-case "windowed" picks row 1. Any other text, even with a capital W,
    // stays on fullscreen row 0.
    QTest::newRow("windowed") << false << withVideo({{"display-mode", "windowed"}}) << windowed;
    QTest::newRow("Windowed with a capital W")
        << false << withVideo({{"display-mode", "Windowed"}}) << kFirstRunShown;
    // Only a JSON true picks the 4:3 row; the string "true" does not.
    QTest::newRow("retro aspect") << false << withVideo({{"retro-aspect-ratio", true}}) << retro;
    QTest::newRow("retro aspect as a string")
        << false << withVideo({{"retro-aspect-ratio", "true"}}) << kFirstRunShown;
    // Unlike display-mode, language matches regardless of case, and it is read only from the game
    // section.
    QTest::newRow("German") << false << withGame({{"language", "German"}}) << german;
    QTest::newRow("GERMAN") << false << withGame({{"language", "GERMAN"}}) << german;
    QTest::newRow("language in video only")
        << false << withVideo({{"language", "German"}}) << kFirstRunShown;
    // The FPS meter is read only from the video section, and only a JSON boolean ticks it.
    QTest::newRow("fps meter in video") << false << withVideo({{"fps-meter", true}}) << fps;
    QTest::newRow("fps meter only in game")
        << false << withGame({{"fps-meter", true}}) << kFirstRunShown;
    QTest::newRow("fps meter as a number")
        << false << withVideo({{"fps-meter", 1}}) << kFirstRunShown;
}

void TestSettingsDialog::loadShowsStored() {
    QFETCH(bool, firstRun);
    QFETCH(QJsonObject, file);
    QFETCH(Shown, expected);

    if (firstRun)
        openOnFirstRun();
    else
        openOn(file);

    QCOMPARE(shown(), expected);
    // Showing the stored values wrote nothing.
    QCOMPARE(m_settings->m_json.value("video").toObject(), file.value("video").toObject());
    QCOMPARE(m_settings->m_json.value("game").toObject(), file.value("game").toObject());
}

void TestSettingsDialog::changeWritesKey_data() {
    QTest::addColumn<QJsonObject>("file");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");

    const QJsonObject plain = withVideo({});
    // Rows map back to table pairs stored as integer arrays: row 8 writes [1920, 1080], row 0
    // writes [640, 480] and row 9 writes [2560, 1440].
    QTest::newRow("resolution table row") << plain << Change{"resolutionBox", 8} << "video"
                                          << "resolution" << QJsonValue(QJsonArray{1920, 1080});
    QTest::newRow("resolution back to the first row")
        << withVideo({{"resolution", QJsonArray{2560, 1440}}}) << Change{"resolutionBox", 0}
        << "video"
        << "resolution" << QJsonValue(QJsonArray{640, 480});
    QTest::newRow("resolution last row") << plain << Change{"resolutionBox", 9} << "video"
                                         << "resolution" << QJsonValue(QJsonArray{2560, 1440});
    // Switching back writes the opposite value rather than removing the key, so both directions
    // are covered for screen mode, aspect and the FPS meter.
    QTest::newRow("windowed") << plain << Change{"screenModeBox", 1} << "video"
                              << "display-mode" << QJsonValue("windowed");
    QTest::newRow("fullscreen") << withVideo({{"display-mode", "windowed"}})
                                << Change{"screenModeBox", 0} << "video"
                                << "display-mode" << QJsonValue("fullscreen");
    QTest::newRow("4:3") << plain << Change{"aspectRatioBox", 1} << "video"
                         << "retro-aspect-ratio" << QJsonValue(true);
    QTest::newRow("16:9") << withVideo({{"retro-aspect-ratio", true}})
                          << Change{"aspectRatioBox", 0} << "video"
                          << "retro-aspect-ratio" << QJsonValue(false);
    QTest::newRow("fps meter on") << plain << Change{"fpsBox", 1} << "video"
                                  << "fps-meter" << QJsonValue(true);
    QTest::newRow("fps meter off")
        << withVideo({{"fps-meter", true}}) << Change{"fpsBox", 0} << "video"
        << "fps-meter" << QJsonValue(false);
    QTest::newRow("German") << plain << Change{"languageBox", 1} << "game"
                            << "language" << QJsonValue("German");
    // Picking row 0 after a stored "GERMAN" writes the canonical "English".
    QTest::newRow("English after GERMAN")
        << withGame({{"language", "GERMAN"}}) << Change{"languageBox", 0} << "game"
        << "language" << QJsonValue("English");
    // The dialog's sections may be missing or of another type: the key goes into a new object.
    QTest::newRow("no video section")
        << QJsonObject{{"game", QJsonObject()}} << Change{"fpsBox", 1} << "video"
        << "fps-meter" << QJsonValue(true);
    QTest::newRow("game section not an object")
        << QJsonObject{{"game", 7}, {"video", QJsonObject()}} << Change{"languageBox", 1} << "game"
        << "language" << QJsonValue("German");
}

void TestSettingsDialog::changeWritesKey() {
    QFETCH(QJsonObject, file);
    QFETCH(Change, change);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    // Keys nobody here knows, in the sections and beside them, must survive every write.
    for (const QString &name : {QStringLiteral("game"), QStringLiteral("video")}) {
        if (file.value(name).isObject()) {
            QJsonObject inner = file.value(name).toObject();
            inner.insert(QStringLiteral("unknown-") + name, QStringLiteral("kept"));
            file.insert(name, inner);
        }
    }
    // An extra top-level key sits beside the sections; the expected object carries it along
    // unchanged.
    file.insert(QStringLiteral("launcher-secure"), QStringLiteral("c2VjcmV0"));
    openOn(file);
    const QByteArray before = readFile(kPath);
    // The expected store is the loaded one with just this key set, so any other key that the write
    // adds, drops or changes breaks the comparison.
    QJsonObject expected = m_settings->m_json;
    QJsonObject expectedSection = expected.value(section).toObject();
    expectedSection.insert(key, value);
    // For a section that is missing or not an object, toObject gives an empty object, so the
    // expected section holds only the new key.
    expected.insert(section, expectedSection);

    apply(change);

    QCOMPARE(m_settings->m_json, expected);
    // The type is checked on its own so that a failure plainly shows, for example, a number
    // written where a boolean belongs.
    QCOMPARE(m_settings->m_json.value(section).toObject().value(key).type(), value.type());
    // Only the store in memory changed.
    QCOMPARE(readFile(kPath), before);
}

void TestSettingsDialog::customRow_data() {
    QTest::addColumn<QJsonValue>("stored");
    // Steps: "row N" picks a resolution row, "ok" and "cancel" end the dialog, "file W H" puts
    // that pair into the file behind the dialog's back.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonValue>("inStore");
    QTest::addColumn<QJsonValue>("inFile");

    const QJsonValue custom(QJsonArray{1366, 768});
    // Only a table row saved with OK removes the custom row. The count drops back to 10, and the
    // store and the file both hold the table pair.
    QTest::newRow("table row then OK")
        << custom << QStringList{"row 3", "ok"} << 10 << 3 << "1280 x 720"
        << QJsonValue(QJsonArray{1280, 720}) << QJsonValue(QJsonArray{1280, 720});
    QTest::newRow("table row, custom row again, OK")
        << custom << QStringList{"row 3", "row 10", "ok"} << 11 << 10 << "1366 x 768" << custom
        << custom;
    // Cancel brings the custom row back as the selection, and the store and the file keep [1366,
    // 768].
    QTest::newRow("table row then Cancel")
        << custom << QStringList{"row 3", "cancel"} << 11 << 10 << "1366 x 768" << custom << custom;
    QTest::newRow("Cancel again and again")
        << custom << QStringList{"cancel", "row 2", "cancel", "cancel", "row 9", "cancel"} << 11
        << 10 << "1366 x 768" << custom << custom;
    // After Cancel, the custom row holds the pair now in the file, so Cancel takes what is in the
    // file rather than the pair the dialog opened with. Picking row 10 then writes that pair into
    // the store.
    QTest::newRow("another custom pair in the file")
        << custom << QStringList{"file 1280 800", "cancel", "row 0", "row 10"} << 11 << 10
        << "1280 x 800" << QJsonValue(QJsonArray{1280, 800}) << QJsonValue(QJsonArray{1280, 800});
    // Once OK has removed the custom row, Cancel after the pair reappears in the file brings back
    // an eleventh row.
    QTest::newRow("OK, then the custom pair back in the file")
        << custom << QStringList{"row 3", "ok", "file 1366 768", "cancel"} << 11 << 10
        << "1366 x 768" << custom << custom;
}

void TestSettingsDialog::customRow() {
    QFETCH(QJsonValue, stored);
    QFETCH(QStringList, steps);
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QJsonValue, inStore);
    QFETCH(QJsonValue, inFile);
    openOn(withVideo({{"resolution", stored}}));
    auto *box = child<QComboBox>("resolutionBox");

    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        // Steps are split on single spaces, and the numbers of "row N" and "file W H" are read
        // with toInt.
        if (words.at(0) == QLatin1String("row")) {
            box->setCurrentIndex(words.at(1).toInt());
        } else if (step == QLatin1String("ok")) {
            m_dialog->accept();
        } else if (step == QLatin1String("cancel")) {
            m_dialog->reject();
        } else {
            // The whole video section is replaced, so any other video keys in the file are
            // dropped.
            QJsonObject file = fileObject();
            file.insert("video", QJsonObject{{"resolution", QJsonArray{words.at(1).toInt(),
                                                                       words.at(2).toInt()}}});
            QVERIFY(writeFile(kPath, QJsonDocument(file).toJson()));
        }
        // This is checked after every step, so repeated Cancels or row changes never add a second
        // custom row.
        QVERIFY(box->count() <= 11);
    }

    QCOMPARE(box->count(), rows);
    QCOMPARE(box->currentIndex(), row);
    QCOMPARE(box->currentText(), text);
    QCOMPARE(m_settings->m_json.value("video").toObject().value("resolution"), inStore);
    // The file is read back on its own, since a choice made without OK should change only the
    // store in memory.
    QCOMPARE(fileObject().value("video").toObject().value("resolution"), inFile);
}

void TestSettingsDialog::firstRunOkAddsNoKey() {
    openOnFirstRun();
    // Capture starts after the dialog is built, so only what accept logs is compared.
    MessageCapture messages;

    m_dialog->accept();

    QCOMPARE(messages.debugLines(), QStringList{"Saving settings..."});
    // The file must match byte for byte: OK on an untouched first run writes both sections and no
    // key inside them.
    QCOMPARE(readFile(kPath), kFirstRunFile);
}

void TestSettingsDialog::cancelRestoresFile_data() {
    QTest::addColumn<bool>("firstRun");
    QTest::addColumn<QJsonObject>("file");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QJsonObject>("storeAfterCancel");

    // On a first run, Cancel puts the value shown before the change into the store (fullscreen,
    // English, false or [640, 480]) instead of removing the key, while the file stays as it was.
    QTest::newRow("first run, Windowed") << true << QJsonObject() << Change{"screenModeBox", 1}
                                         << withVideo({{"display-mode", "fullscreen"}});
    QTest::newRow("first run, German")
        << true << QJsonObject() << Change{"languageBox", 1} << withGame({{"language", "English"}});
    QTest::newRow("first run, fps meter")
        << true << QJsonObject() << Change{"fpsBox", 1} << withVideo({{"fps-meter", false}});
    QTest::newRow("first run, resolution") << true << QJsonObject() << Change{"resolutionBox", 4}
                                           << withVideo({{"resolution", QJsonArray{640, 480}}});
    // With a stored value, Cancel puts that stored value back into the store.
    QTest::newRow("stored windowed, Fullscreen")
        << false << withVideo({{"display-mode", "windowed"}}) << Change{"screenModeBox", 0}
        << withVideo({{"display-mode", "windowed"}});
    QTest::newRow("stored 4:3, 16:9")
        << false << withVideo({{"retro-aspect-ratio", true}}) << Change{"aspectRatioBox", 0}
        << withVideo({{"retro-aspect-ratio", true}});
}

void TestSettingsDialog::cancelRestoresFile() {
    QFETCH(bool, firstRun);
    QFETCH(QJsonObject, file);
    QFETCH(Change, change);
    QFETCH(QJsonObject, storeAfterCancel);
    if (firstRun)
        openOnFirstRun();
    else
        openOn(file);
    // Both snapshots are taken before the change, so that after Cancel the widgets and the file
    // can be compared with the state before it.
    const Shown before = shown();
    const QByteArray fileBefore = readFile(kPath);

    apply(change);
    m_dialog->reject();

    QCOMPARE(shown(), before);
    QCOMPARE(m_settings->m_json, storeAfterCancel);
    QCOMPARE(readFile(kPath), fileBefore);
    // What Cancel left in the store goes to the file with the next save.
    m_dialog->accept();
    QCOMPARE(fileObject(), storeAfterCancel);
}

void TestSettingsDialog::failedSaveKeepsFile() {
    QJsonObject file = withVideo({{"resolution", QJsonArray{1920, 1080}}});
    // A 512-character top-level value makes the saved JSON larger than the 256-byte limit set
    // below.
    file.insert("launcher-secure", QString(512, QLatin1Char('A')));
    openOn(file);
    const QByteArray before = readFile(kPath);
    child<QCheckBox>("fpsBox")->setChecked(true);
    MessageCapture messages;

    {
        // The limit is scoped to this block, so the second accept below runs after it has gone.
        FileSizeLimit limit(256);
        if (!limit.isValid())
            QSKIP("needs a file-size limit");
        m_dialog->accept();
    }

    QCOMPARE(messages.debugLines(),
             QStringList({"Saving settings...", "Failed to save settings to file"}));
    QCOMPARE(readFile(kPath), before);
    // Hidden files are listed too, so this shows that a failed save leaves no partial or temporary
    // file beside settings.json.
    QCOMPARE(QDir(QStringLiteral("user")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.json"});
    // The choice is still in memory and goes out with the next save that works.
    m_dialog->accept();
    // The expected file keeps the long top-level value and adds the ticked FPS meter next to the
    // stored resolution.
    QJsonObject expected = file;
    expected.insert("video",
                    QJsonObject{{"resolution", QJsonArray{1920, 1080}}, {"fps-meter", true}});
    QCOMPARE(fileObject(), expected);
}

void TestSettingsDialog::drag_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<MouseSteps>("steps");
    QTest::addColumn<QPoint>("moved");

    // Each drag moves by (30, 20). That is the expected shift when the drag takes effect, and a
    // null point is expected when it does not.
    const QPoint by(30, 20);
    const auto dragWith = [by](Qt::MouseButton button) {
        return MouseSteps{press(button), move(by, button), release(button, by)};
    };
    // The field area runs from (157, 96) to (481, 263) inclusive in dialog coordinates. Presses on
    // its corners do not drag, while a press one pixel outside on the left or below does.
    QTest::newRow("top-left corner of the fields")
        << "dialog" << QPoint(157, 96) << dragWith(Qt::LeftButton) << QPoint();
    QTest::newRow("bottom-right corner of the fields")
        << "dialog" << QPoint(481, 263) << dragWith(Qt::LeftButton) << QPoint();
    QTest::newRow("left of the fields, left button")
        << "dialog" << QPoint(156, 96) << dragWith(Qt::LeftButton) << by;
    // Outside the field area, any of the three buttons starts a drag.
    QTest::newRow("left of the fields, right button")
        << "dialog" << QPoint(156, 96) << dragWith(Qt::RightButton) << by;
    QTest::newRow("left of the fields, middle button")
        << "dialog" << QPoint(156, 96) << dragWith(Qt::MiddleButton) << by;
    QTest::newRow("below the fields")
        << "dialog" << QPoint(300, 264) << dragWith(Qt::LeftButton) << by;
    // A press on a label drags the dialog too; drag() first checks that the label's centre lies
    // outside the field area.
    QTest::newRow("on a label") << "resLabel" << QPoint() << dragWith(Qt::LeftButton) << by;
    // Both buttons down: letting go of the right one goes on dragging, of the left one stops.
    const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;
    QTest::newRow("a right release does not end it")
        << "dialog" << QPoint(156, 96)
        << MouseSteps{press(Qt::RightButton),
                      {QEvent::MouseButtonPress, Qt::LeftButton, both, {}},
                      release(Qt::RightButton, {}, Qt::LeftButton),
                      move(by, Qt::LeftButton)}
        << by;
    QTest::newRow("a left release ends it")
        << "dialog" << QPoint(156, 96)
        << MouseSteps{press(Qt::RightButton),
                      {QEvent::MouseButtonPress, Qt::LeftButton, both, {}},
                      release(Qt::LeftButton, {}, Qt::RightButton),
                      move(by, Qt::RightButton)}
        << QPoint();
    // The {1, 0} moves the second press from (156, 96) onto (157, 96), inside the field area,
    // which ends the drag even though both buttons stay down.
    QTest::newRow("a press on the fields ends it")
        << "dialog" << QPoint(156, 96)
        << MouseSteps{press(Qt::RightButton),
                      {QEvent::MouseButtonPress, Qt::LeftButton, both, {1, 0}},
                      move(by, both)}
        << QPoint();
    // The dialog ends up moved by the last offset, (-10, 40), so the earlier (5, 5) move does not
    // leave an extra shift behind.
    QTest::newRow("moves add up") << "dialog" << QPoint(20, 20)
                                  << MouseSteps{press(), move({5, 5}), move({-10, 40}),
                                                release(Qt::LeftButton, {-10, 40})}
                                  << QPoint(-10, 40);
}

void TestSettingsDialog::drag() {
    QFETCH(QString, target);
    QFETCH(QPoint, pressAt);
    QFETCH(MouseSteps, steps);
    QFETCH(QPoint, moved);
    openOnFirstRun();
    // The dialog is shown and exposed first, so that pos() and mapToGlobal refer to a real window
    // on screen.
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    const QPoint start = m_dialog->pos();
    QWidget *receiver =
        target == QLatin1String("dialog") ? m_dialog.get() : child<QWidget>(qPrintable(target));
    // A child widget receives the press at its centre, and the check below keeps that point
    // outside the field area so the row expects a drag.
    const QPoint local = receiver == m_dialog.get() ? pressAt : receiver->rect().center();
    if (receiver != m_dialog.get())
        QVERIFY(!QRect(QPoint(157, 96), QPoint(481, 263))
                     .contains(receiver->mapTo(m_dialog.get(), local)));

    // The press point is given in global coordinates, so the result is measured against where the
    // dialog started.
    sendMouseSteps(receiver, receiver->mapToGlobal(local), steps);

    QCOMPARE(m_dialog->pos(), start + moved);
}

PEBBLECREST_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
