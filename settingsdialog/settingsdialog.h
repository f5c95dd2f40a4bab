#pragma once

#include <QDialog>
#include <QString>

class QMouseEvent;
class Settings;

namespace Ui {
class SettingsDialog;
}

// The frameless, image-shaped dialog in which the player chooses the game's resolution, screen
// mode, frame-rate meter, aspect ratio and language. Every change goes into the shared store at
// once; OK writes the store to its file, Cancel rereads the file and shows it again.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // The store stays the caller's; the dialog only edits its "video" and "game" sections.
    SettingsDialog(QWidget *parent, Settings *settings);
    ~SettingsDialog() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void resolutionChanged(int index);
    void languageChanged(const QString &);
    void screenModeChanged(int index);
    void aspectRatioChanged(const QString &);
    void wantFpsChanged(int state);

private:
    void loadSettings();
    void onAccepted();
    void onRejected();

    Ui::SettingsDialog *ui = nullptr;
    Settings *m_settings = nullptr;
    bool m_hasCustomResolution = false;
    int m_customWidth = 0;
    int m_customHeight = 0;
    int m_dragLastX = 0;
    int m_dragLastY = 0;
    bool m_dragging = false;
};
