#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/config/configvalue.h"
#include "app/settings/settings.h"
#include "app/widgets/abstractstatebutton.h"
#include "app/widgets/loadingwidget.h"
#include "app/widgets/windowdrag.h"
#include "logupload/logworker.h"
#include "news/newsworker.h"
#include "patcher/patcher.h"
#include "settingsdialog/settingsdialog.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QPalette>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QThread>
#include <QVBoxLayout>

namespace {

const ConfigValue<QUrl> kForgotPasswordUrl{
    [](const LauncherConfig &c) { return c.serviceUrl(QStringLiteral("/forgotpass")); }};
const QString kWindowTitle = QStringLiteral("Pebblecrest Studios");

QFont impressFont(int pixelSize) {
    QFont font(QStringLiteral("Impress BT"));
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow) {
    setUpSkin();
    setUpForm();

    m_newsManager = new QNetworkAccessManager(this);
    m_loginManager = new QNetworkAccessManager(this);

    startNewsThread();
    requestNews();
    createLogThread();
    setUpTitleAndSmallFonts();
    createProgressDisplay();
    createPictureButtons();
    setUpArticleList();
    connectPictureButtons();

    m_patcher = new Patcher(this);
    m_settings = new Settings(this);
    restoreSavedCredentials();
    createSettingsDialog();
    connectPatcher();
    setUpCredentialFields();
    runFirstChecks();
}

// The base picture is the window's background; the window is a tenth larger than it but shows,
// and takes the mouse, only where the picture is opaque.
void MainWindow::setUpSkin() {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    const QPixmap base(QStringLiteral(":/images/base.png"));
    QPalette skin;
    skin.setBrush(QPalette::All, QPalette::Window, QBrush(base));
    setPalette(skin);
    setFixedSize(qRound(base.width() * 1.1), qRound(base.height() * 1.1));
    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    setMask(base.mask());
}

void MainWindow::setUpForm() {
    ui->setupUi(this);
    // The form cannot know the installation's service address; its link text carries a
    // placeholder for it.
    ui->forgotpw->setText(ui->forgotpw->text().arg(
        kForgotPasswordUrl.get().toString(QUrl::FullyEncoded).toHtmlEscaped()));
}

void MainWindow::startNewsThread() {
    m_newsThread = new QThread;
    m_newsWorker = new NewsWorker;
    m_newsWorker->moveToThread(m_newsThread);
    m_newsThread->start(QThread::InheritPriority);
}

// Started only once everything it may reach is in place, at the end of the set-up.
void MainWindow::createLogThread() {
    m_logThread = new QThread;
    m_logWorker = new LogWorker;
    m_logWorker->moveToThread(m_logThread);
}

void MainWindow::setUpTitleAndSmallFonts() {
    setWindowTitle(kWindowTitle);
    ui->forgotpw->setFont(impressFont(12));
    ui->rememberBox->setFont(impressFont(12));
}

void MainWindow::createProgressDisplay() {
    m_loadingWidget = new LoadingWidget(this);
    m_loadingWidget->setValue(0);
    m_loadingWidget->show();
}

void MainWindow::createPictureButtons() {
    m_playButton = new AbstractStateButton(":/images/play_normal.png", ":/images/play_hover.png",
                                           ":/images/play_click.png", ":/images/play_disable.png",
                                           0.7f, ui->centralwidget);
    m_playButton->disable();
    m_playButton->show();
    m_playButton->move(655, 603);

    m_closeButton =
        new AbstractStateButton(":/images/close_normal.png", ":/images/close_hover.png",
                                ":/images/close_click.png", nullptr, 0.65f, ui->centralwidget);
    m_closeButton->show();
    m_closeButton->move(820, 320);
    m_closeButton->raise();

    m_minimizeButton =
        new AbstractStateButton(":/images/min_normal.png", ":/images/min_hover.png",
                                ":/images/min_click.png", nullptr, 0.65f, ui->centralwidget);
    m_minimizeButton->show();
    m_minimizeButton->move(780, 295);

    m_settingsButton =
        new AbstractStateButton(":/images/set_normal.png", ":/images/set_hover.png",
                                ":/images/set_click.png", nullptr, 0.65f, ui->centralwidget);
    m_settingsButton->show();
    m_settingsButton->move(735, 270);
}

void MainWindow::setUpArticleList() {
    auto *articleLayout = new QVBoxLayout;
    articleLayout->setSizeConstraint(QLayout::SetMinimumSize);
    ui->scrollAreaWidgetContents->setLayout(articleLayout);
}

// The settings button is connected once the dialog it opens exists.
void MainWindow::connectPictureButtons() {
    connect(m_closeButton, &AbstractStateButton::clicked, this, &QWidget::close);
    connect(m_playButton, &AbstractStateButton::clicked, this, &MainWindow::login);
    connect(m_minimizeButton, &AbstractStateButton::clicked, this,
            [this] { setWindowState(Qt::WindowMinimized); });
}

void MainWindow::createSettingsDialog() {
    m_settingsDialog = new SettingsDialog(this, m_settings);
    // open() rather than exec(): window-modal, and the button's press handler returns at once.
    connect(m_settingsButton, &AbstractStateButton::clicked, this,
            [this] { m_settingsDialog->open(); });
}

// Connected before the first check starts, so that no outcome goes unseen.
void MainWindow::connectPatcher() {
    connect(m_patcher, &Patcher::patcherPatching, m_loadingWidget, &LoadingWidget::updateText);
    connect(m_patcher, &Patcher::patcherProgress, this, &MainWindow::patcherProgress);
    connect(m_patcher, &Patcher::patcherDone, this, &MainWindow::patcherDone);
    connect(m_patcher, &Patcher::patcherDone, this, [this] { m_playButton->enable(); });
    connect(m_patcher, &Patcher::patcherAborted, this, [this] {
        // Nothing else repaints the display once a check has ended: without the update the
        // player would see "Checking for updates..." for good. Play stays as it is (disabled).
        m_loadingWidget->m_statusText = QStringLiteral("Failed to update files!");
        m_loadingWidget->update();
    });
}

void MainWindow::setUpCredentialFields() {
    connect(ui->rememberBox, &QCheckBox::stateChanged, this, &MainWindow::onRememberChecked);
    ui->usernameInput->installEventFilter(this);
    ui->passwordInput->installEventFilter(this);
    ui->usernameInput->setFont(impressFont(18));
    ui->passwordInput->setFont(impressFont(18));
}

// The update check and the collection of the game's logs. The collection runs here, on the GUI
// thread, so that a graphics-driver warning is shown before the window is; the upload itself
// goes out and is answered on the log thread.
void MainWindow::runFirstChecks() {
    m_patcher->fetchManifest();

    connect(m_logWorker, &LogWorker::gpuWarning, this, &MainWindow::showGPUWarning);
    m_logThread->start(QThread::InheritPriority);
    m_logWorker->collectAndUpload();
}

MainWindow::~MainWindow() {
    qDebug() << "main window destruct";

    stopProgressAnimation();

    // The worker's objects belong to the news thread: they go only once it has finished.
    if (m_newsThread->isRunning()) {
        // A picture being decoded stops at its next read rather than keep the close waiting.
        m_newsThread->requestInterruption();
        m_newsThread->quit();
        m_newsThread->wait();
    }
    // A picture the worker sent just before it stopped may still wait in the queue, and would be
    // dropped with it. Taken here by its card, with the list let go first, so that no next
    // picture is asked for.
    m_news = QJsonArray();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_articleWidgets.clear();
    delete m_newsThread;
    delete m_newsWorker;

    if (m_logThread->isRunning()) {
        m_logThread->quit();
        m_logThread->wait();
    }
    delete m_logThread;
    delete m_logWorker;

    qDebug() << "destructing patcher";
    delete m_patcher;

    disconnect(m_closeButton, &AbstractStateButton::clicked, this, &QWidget::close);
    disconnect(m_newsManager, &QNetworkAccessManager::finished, this, &MainWindow::onGotNews);

    delete m_newsManager;
    delete m_loginManager;
    delete ui;
}

void MainWindow::stopProgressAnimation() {
    if (!m_progressAnimation)
        return;
    // Started to be kept when stopped: it exists until it is deleted here.
    m_progressAnimation->stop();
    delete m_progressAnimation.data();
}

void MainWindow::patcherProgress(int percent) {
    // A new percentage goes on from wherever the running animation has got to.
    const int start = m_progressAnimation ? m_progressAnimation->currentValue().toInt()
                                          : m_loadingWidget->value();
    stopProgressAnimation();

    if (percent == 0) {
        m_loadingWidget->setValue(0);
        return;
    }

    m_progressAnimation = new QPropertyAnimation(m_loadingWidget, "value");
    m_progressAnimation->setStartValue(start);
    m_progressAnimation->setEndValue(percent);
    m_progressAnimation->setDuration(50);
    m_progressAnimation->start(QAbstractAnimation::KeepWhenStopped);
}

void MainWindow::patcherDone() {
    stopProgressAnimation();
    m_loadingWidget->setValue(100);
    m_loadingWidget->m_statusText = QStringLiteral("Up to date!");
    m_loadingWidget->update();
}

void MainWindow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        beginWindowDrag(event, m_dragLastX, m_dragLastY);
    } else {
        m_dragging = false;
        event->ignore();
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    else
        event->ignore();
}

void MainWindow::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging) {
        event->ignore();
        return;
    }
    followWindowDrag(this, event, m_dragLastX, m_dragLastY);
}
