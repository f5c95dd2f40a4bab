/*
 * Declares the launcher's main window: the private set-up steps the constructor calls in turn, the
 * slots that the patcher, the network replies and the sign-in flow reach, and the pointers to the
 * objects it creates.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVector>

class AbstractStateButton;
class LoadingWidget;
class LogWorker;
class NewsArticleWidget;
class NewsWorker;
class Patcher;
class QMouseEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QPixmap;
class QPropertyAnimation;
class QThread;
class Settings;
class SettingsDialog;

namespace Ui {
class MainWindow;
}

// The launcher's one frameless, image-skinned window. It owns or creates every other object
// of the launcher and wires them together; the player drags it by its background.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void login();

signals:
    void newsWorkerStart(QUrl url);

private slots:
    void onGotNews(QNetworkReply *reply);
    void setArticleImage(QPixmap *image);
    void onLoginResponse(QNetworkReply *reply);
    void launchGame(QString &token, QString &gameserver);
    void onRememberChecked(int state);
    void showGPUWarning();

public slots:
    void patcherProgress(int percent);
    void patcherDone();

protected:
    // Filters key presses of the two credential fields: Return starts a sign-in while Play is
    // enabled and is then consumed.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The constructor's steps, in the order it takes them.
    void setUpSkin();
    void setUpForm();
    void startNewsThread();
    void requestNews();
    void createLogThread();
    void setUpTitleAndSmallFonts();
    void createProgressDisplay();
    void createPictureButtons();
    void setUpArticleList();
    void connectPictureButtons();
    void restoreSavedCredentials();
    void createSettingsDialog();
    void connectPatcher();
    void setUpCredentialFields();
    void runFirstChecks();

    void stopProgressAnimation();
    void fetchNextNewsImage();

    Ui::MainWindow *ui = nullptr;
    QNetworkAccessManager *m_newsManager = nullptr;
    QNetworkAccessManager *m_loginManager = nullptr;
    AbstractStateButton *m_playButton = nullptr;
    AbstractStateButton *m_closeButton = nullptr;
    AbstractStateButton *m_minimizeButton = nullptr;
    AbstractStateButton *m_settingsButton = nullptr;
    LoadingWidget *m_loadingWidget = nullptr;
    // Each code is set from the code dialog and cleared by the next login that sends it.
    QString m_keepwatchCode;
    QString m_twoStepCode;
    int m_dragLastX = 0;
    int m_dragLastY = 0;
    // Neither thread nor worker has a parent; the destructor stops each thread before deleting it
    // and its worker.
    QThread *m_newsThread = nullptr;
    NewsWorker *m_newsWorker = nullptr;
    QThread *m_logThread = nullptr;
    LogWorker *m_logWorker = nullptr;
    QJsonArray m_news;
    Patcher *m_patcher = nullptr;
    int m_newsImageIndex = 0;
    QVector<NewsArticleWidget *> m_articleWidgets;
    Settings *m_settings = nullptr;
    SettingsDialog *m_settingsDialog = nullptr;
    // Null when no animation exists; a stopped animation is kept, read by patcherProgress for its
    // next start value, then deleted by stopProgressAnimation.
    QPointer<QPropertyAnimation> m_progressAnimation;
    // Set true only by a left-button press; any other press or a left release clears it, and moves
    // are ignored while it is false.
    bool m_dragging = false;
};
