#include "settingsdialog/settingsdialog.h"
#include "ui_settingsdialog.h"

#include "app/settings/settings.h"
#include "app/widgets/windowdrag.h"

#include <QBitmap>
#include <QDebug>
#include <QFont>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMouseEvent>
#include <QPixmap>
#include <QRect>

namespace {

struct Resolution {
    int width;
    int height;
};

// Row i of the resolution box shows row i of this table; a stored pair that is not here gets a
// row of its own after them.
const Resolution kResolutions[] = {
    {640, 480},  {800, 600},  {1024, 768},  {1280, 720},  {1280, 1024},
    {1440, 900}, {1600, 900}, {1600, 1200}, {1920, 1080}, {2560, 1440},
};
constexpr int kResolutionCount = int(sizeof(kResolutions) / sizeof(kResolutions[0]));
constexpr int kCustomRow = kResolutionCount;

// The column of boxes: a press there belongs to the widgets, not to a drag of the dialog.
const QRect kFieldArea(QPoint(157, 96), QPoint(481, 263));

const QString kVideoSection = QStringLiteral("video");
const QString kGameSection = QStringLiteral("game");
const QString kResolutionKey = QStringLiteral("resolution");
const QString kDisplayModeKey = QStringLiteral("display-mode");
const QString kRetroAspectKey = QStringLiteral("retro-aspect-ratio");
const QString kFpsMeterKey = QStringLiteral("fps-meter");
const QString kLanguageKey = QStringLiteral("language");

QString resolutionText(int width, int height) {
    return QStringLiteral("%1 x %2").arg(width).arg(height);
}

// The sections are edited as copies and put back whole, so that every other key in them, and
// every other section of the store, stays as it is.
void writeKey(Settings &settings, const QString &section, const QString &key,
              const QJsonValue &value) {
    QJsonObject copy = settings[section].toObject();
    if (copy.contains(key))
        copy.remove(key);
    copy.insert(key, value);
    settings[section] = copy;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent, Settings *settings)
    : QDialog(parent)
    , ui(new Ui::SettingsDialog)
    , m_settings(settings) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setMask(QPixmap(QStringLiteral(":/images/popupalpha.png")).mask());
    ui->setupUi(this);

    const QFont labelFont(QStringLiteral("Grobold"));
    for (QLabel *label : {ui->resLabel, ui->screenLabel, ui->fpsMeterLabel, ui->aspectRatioLabel,
                          ui->languageLabel})
        label->setFont(labelFont);

    for (const Resolution &resolution : kResolutions)
        ui->resolutionBox->addItem(resolutionText(resolution.width, resolution.height));
    ui->screenModeBox->addItem(QStringLiteral("Fullscreen"));
    ui->screenModeBox->addItem(QStringLiteral("Windowed"));
    ui->aspectRatioBox->addItem(QStringLiteral("16:9"));
    ui->aspectRatioBox->addItem(QStringLiteral("4:3"));
    ui->languageBox->addItem(QStringLiteral("English"));
    ui->languageBox->addItem(QStringLiteral("German"));

    // Before the connections: showing what is stored must not write it back.
    loadSettings();

    connect(ui->resolutionBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::resolutionChanged);
    connect(ui->screenModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::screenModeChanged);
    connect(ui->aspectRatioBox, &QComboBox::currentTextChanged, this,
            &SettingsDialog::aspectRatioChanged);
    connect(ui->languageBox, &QComboBox::currentTextChanged, this,
            &SettingsDialog::languageChanged);
    connect(ui->fpsBox, &QCheckBox::stateChanged, this, &SettingsDialog::wantFpsChanged);
    connect(this, &QDialog::accepted, this, &SettingsDialog::onAccepted);
    connect(this, &QDialog::rejected, this, &SettingsDialog::onRejected);

    move(650, 300);
}

SettingsDialog::~SettingsDialog() {
    delete ui;
}

void SettingsDialog::loadSettings() {
    const QJsonObject video = (*m_settings)[kVideoSection].toObject();

    int width = kResolutions[0].width;
    int height = kResolutions[0].height;
    const QJsonValue storedResolution = video.value(kResolutionKey);
    if (storedResolution.isArray() && storedResolution.toArray().size() == 2) {
        const QJsonArray pair = storedResolution.toArray();
        width = pair.at(0).toInt(0);
        height = pair.at(1).toInt(0);
    }

    int row = 0;
    while (row < kResolutionCount &&
           (kResolutions[row].width != width || kResolutions[row].height != height))
        ++row;
    if (row < kResolutionCount) {
        m_hasCustomResolution = false;
        ui->resolutionBox->setCurrentIndex(row);
    } else {
        m_hasCustomResolution = true;
        m_customWidth = width;
        m_customHeight = height;
        const QString text = resolutionText(width, height);
        // One custom row at most: a later load with another pair renames it.
        if (ui->resolutionBox->count() == kResolutionCount)
            ui->resolutionBox->addItem(text);
        else
            ui->resolutionBox->setItemText(kCustomRow, text);
        ui->resolutionBox->setCurrentIndex(kCustomRow);
    }

    ui->aspectRatioBox->setCurrentIndex(video.value(kRetroAspectKey).toBool(false) ? 1 : 0);
    ui->screenModeBox->setCurrentIndex(
        video.value(kDisplayModeKey).toString() == QLatin1String("windowed") ? 1 : 0);

    const QJsonObject game = (*m_settings)[kGameSection].toObject();
    ui->languageBox->setCurrentIndex(
        game.value(kLanguageKey).toString().toLower() == QLatin1String("german") ? 1 : 0);

    ui->fpsBox->setCheckState(video.value(kFpsMeterKey).toBool(false) ? Qt::Checked
                                                                      : Qt::Unchecked);
}

void SettingsDialog::resolutionChanged(int index) {
    const Resolution chosen =
        index >= kResolutionCount ? Resolution{m_customWidth, m_customHeight} : kResolutions[index];
    writeKey(*m_settings, kVideoSection, kResolutionKey, QJsonArray{chosen.width, chosen.height});
}

void SettingsDialog::screenModeChanged(int index) {
    writeKey(*m_settings, kVideoSection, kDisplayModeKey,
             index == 1 ? QStringLiteral("windowed") : QStringLiteral("fullscreen"));
}

void SettingsDialog::aspectRatioChanged(const QString &text) {
    writeKey(*m_settings, kVideoSection, kRetroAspectKey, text == QLatin1String("4:3"));
}

void SettingsDialog::wantFpsChanged(int state) {
    writeKey(*m_settings, kVideoSection, kFpsMeterKey, state == Qt::Checked);
}

void SettingsDialog::languageChanged(const QString &text) {
    QString language = text;
    if (!language.isEmpty())
        language[0] = language.at(0).toUpper();
    writeKey(*m_settings, kGameSection, kLanguageKey, language);
}

void SettingsDialog::onAccepted() {
    // A table row was chosen over the stored custom pair, which is gone from the store now; the
    // row above it stays selected, so nothing is written by its removal.
    if (m_hasCustomResolution && ui->resolutionBox->currentIndex() < kCustomRow)
        ui->resolutionBox->removeItem(kCustomRow);
    m_settings->save();
}

void SettingsDialog::onRejected() {
    // Widgets that have to move to show the file's values write them back through their slots,
    // so a key the file lacks ends up holding what its widget shows.
    m_settings->load();
    loadSettings();
}

void SettingsDialog::mousePressEvent(QMouseEvent *event) {
    const QPoint position = event->pos();
    if (kFieldArea.contains(position)) {
        m_dragging = false;
        event->ignore();
        return;
    }
    qDebug() << position;
    m_dragging = true;
    beginWindowDrag(event, m_dragLastX, m_dragLastY);
}

void SettingsDialog::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    else
        event->ignore();
}

void SettingsDialog::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging) {
        event->ignore();
        return;
    }
    followWindowDrag(this, event, m_dragLastX, m_dragLastY);
}
