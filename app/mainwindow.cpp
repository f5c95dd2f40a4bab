#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "abstractstatebutton.h"
#include "configvalue.h"
#include "credentialstore.h"
#include "launcherconstants.h"
#include "loadingwidget.h"
#include "macaddress.h"
#include "patcher.h"
#include "settings.h"

#include <QBitmap>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPalette>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPropertyAnimation>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace {

const ConfigValue<QUrl> kLoginUrl{
    [](const LauncherConfig &c) { return c.serviceUrl(QStringLiteral("/api/login")); }};
const ConfigValue<QUrl> kForgotPasswordUrl{
    [](const LauncherConfig &c) { return c.serviceUrl(QStringLiteral("/forgotpass")); }};
const QString kWindowTitle = QStringLiteral("Pebblecrest Studios");
const QString kDistributionName = QStringLiteral("open");
const QString kSecureKey = QStringLiteral("launcher-secure");
const QString kGameProgram = QStringLiteral("./pebblecrest.exe");

QFont impressFont(int pixelSize) {
    QFont font(QStringLiteral("Impress BT"));
    font.setPixelSize(pixelSize);
    return font;
}

// QUrlQuery takes a "%" with two hexadecimal digits for an escape that is already encoded and
// decodes some of them ("%41" goes out as "A"), which would change what the player typed. Every
// "%" of a field is therefore handed over as the escape of itself.
void addFormItem(QUrlQuery &form, const QString &key, const QString &value) {
    form.addQueryItem(key, QString(value).replace(QLatin1Char('%'), QLatin1String("%25")));
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    const QPixmap base(QStringLiteral(":/images/base.png"));
    QPalette skin;
    skin.setBrush(QPalette::All, QPalette::Window, QBrush(base));
    setPalette(skin);
    setFixedSize(qRound(base.width() * 1.1), qRound(base.height() * 1.1));
    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    setMask(base.mask());

    ui->setupUi(this);
    // The form cannot know the installation's service address; its link text carries a
    // placeholder for it.
    ui->forgotpw->setText(ui->forgotpw->text().arg(
        kForgotPasswordUrl.get().toString(QUrl::FullyEncoded).toHtmlEscaped()));

    m_newsManager = new QNetworkAccessManager(this);
    m_loginManager = new QNetworkAccessManager(this);

    setWindowTitle(kWindowTitle);
    ui->forgotpw->setFont(impressFont(12));
    ui->rememberBox->setFont(impressFont(12));

    m_loadingWidget = new LoadingWidget(this);
    m_loadingWidget->setValue(0);
    m_loadingWidget->show();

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

    auto *articleLayout = new QVBoxLayout;
    articleLayout->setSizeConstraint(QLayout::SetMinimumSize);
    ui->scrollAreaWidgetContents->setLayout(articleLayout);

    connect(m_closeButton, &AbstractStateButton::clicked, this, &QWidget::close);
    connect(m_playButton, &AbstractStateButton::clicked, this, &MainWindow::login);
    connect(m_minimizeButton, &AbstractStateButton::clicked, this,
            [this] { setWindowState(Qt::WindowMinimized); });

    m_patcher = new Patcher(this);
    m_settings = new Settings(this);

    if (m_settings->m_json.contains(kSecureKey)) {
        const QByteArray blob =
            QByteArray::fromBase64((*m_settings)[kSecureKey].toString().toUtf8());
        try {
            const QJsonObject saved = decryptCredentials(blob);
            ui->usernameInput->setText(saved.value(QLatin1String("username")).toString());
            ui->passwordInput->setText(saved.value(QLatin1String("password")).toString());
            ui->rememberBox->setChecked(true);
        } catch (const std::runtime_error &) {
            // Only forgotten in memory: the file keeps the blob until the store is next saved.
            qDebug() << "failed to load secure data. deleting...";
            m_settings->m_json.remove(kSecureKey);
        }
    }

    connect(m_patcher, &Patcher::patcherPatching, m_loadingWidget, &LoadingWidget::updateText);
    connect(m_patcher, &Patcher::patcherDone, this, &MainWindow::patcherDone);
    connect(m_patcher, &Patcher::patcherDone, this, [this] { m_playButton->enable(); });
    connect(m_patcher, &Patcher::patcherAborted, this, [this] {
        // Shown at the display's next paint; Play stays as it is (disabled).
        m_loadingWidget->m_statusText = QStringLiteral("Failed to update files!");
    });

    connect(ui->rememberBox, &QCheckBox::stateChanged, this, &MainWindow::onRememberChecked);

    ui->usernameInput->installEventFilter(this);
    ui->passwordInput->installEventFilter(this);
    ui->usernameInput->setFont(impressFont(18));
    ui->passwordInput->setFont(impressFont(18));

    m_patcher->fetchManifest();
}

MainWindow::~MainWindow() {
    qDebug() << "main window destruct";

    if (m_progressAnimation) {
        m_progressAnimation->stop();
        if (m_progressAnimation)
            delete m_progressAnimation.data();
    }

    m_articleWidgets.clear();

    qDebug() << "destructing patcher";
    delete m_patcher;

    disconnect(m_closeButton, &AbstractStateButton::clicked, this, &QWidget::close);

    delete m_newsManager;
    delete m_loginManager;
    delete ui;
}

void MainWindow::onGotNews(QNetworkReply *) {}

void MainWindow::setArticleImage(QPixmap *) {}

void MainWindow::onLoginResponse(QNetworkReply *reply) {
    disconnect(m_loginManager, &QNetworkAccessManager::finished, this,
               &MainWindow::onLoginResponse);

    const auto reenable = [this] {
        m_playButton->enable();
        setEnabled(true);
    };

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "error on login:" << reply->errorString();
        reply->deleteLater();
        reenable();
        return;
    }

    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    if (document.isNull()) {
        reenable();
        return;
    }

    const QJsonObject answer = document.object();
    const QJsonValue error = answer.value(QLatin1String("error"));
    if (error.isUndefined()) {
        QString token = answer.value(QLatin1String("token")).toString();
        QString gameserver = answer.value(QLatin1String("gameserver")).toString();
        launchGame(token, gameserver);
        return;
    }

    QString title;
    QString *code = nullptr;
    switch (error.toInt()) {
    case 8:
    case 9:
        title = tr("Keepwatch Authentication");
        code = &m_keepwatchCode;
        break;
    case 11:
    case 12:
        title = tr("Two Step Authentication");
        code = &m_twoStepCode;
        break;
    default:
        QMessageBox::information(this, tr("Login Error"),
                                 answer.value(QLatin1String("message")).toString(), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        reenable();
        return;
    }

    bool confirmed = false;
    const QString entered = QInputDialog::getText(this, title, tr("Enter code:"), QLineEdit::Normal,
                                                  QString(), &confirmed);
    if (!confirmed || entered.isEmpty()) {
        reenable();
        return;
    }
    *code = entered;
    login();
}

void MainWindow::launchGame(QString &token, QString &gameserver) {
    if (ui->rememberBox->isChecked()) {
        const QJsonObject saved{{QStringLiteral("username"), ui->usernameInput->text()},
                                {QStringLiteral("password"), ui->passwordInput->text()}};
        try {
            const std::unique_ptr<QByteArray> blob(encryptCredentials(saved));
            (*m_settings)[kSecureKey] = QString::fromLatin1(blob->toBase64());
            m_settings->save();
        } catch (const std::runtime_error &failure) {
            // The game does not need the saved credentials; the earlier blob stays as it was.
            qDebug() << "Failed to save credentials:" << failure.what();
        }
    }

    m_loadingWidget->m_statusText = QStringLiteral("Getting you into the game!");
    m_loadingWidget->update();

    QFile game(kGameProgram);
    if (!game.setPermissions(game.permissions() | QFileDevice::ExeUser))
        qDebug() << "Unable to set execute permission";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PEBBLECREST_LAUNCHER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GX_USERNAME"), token);
    environment.insert(QStringLiteral("GX_GAMESERVER"), gameserver);

    QProcess process;
    process.setProgram(kGameProgram);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice(), QIODevice::Truncate);
    process.setStandardErrorFile(QProcess::nullDevice(), QIODevice::Truncate);
    process.start(QIODevice::ReadWrite);

    hide();
    process.waitForFinished(-1);
    show();
    setEnabled(true);

    m_loadingWidget->m_statusText = QStringLiteral("Checking for updates...");
    m_loadingWidget->setValue(0);
    m_patcher->restart();
}

void MainWindow::onRememberChecked(int state) {
    if (state != Qt::Unchecked || !m_settings->m_json.contains(kSecureKey))
        return;
    m_settings->m_json.remove(kSecureKey);
    m_settings->save();
}

void MainWindow::showGPUWarning() {}

void MainWindow::patcherProgress(int percent) {
    int start = m_loadingWidget->value();
    if (m_progressAnimation) {
        start = m_progressAnimation->currentValue().toInt();
        m_progressAnimation->stop();
        delete m_progressAnimation.data();
    }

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
    if (m_progressAnimation) {
        m_progressAnimation->stop();
        delete m_progressAnimation.data();
    }
    m_loadingWidget->setValue(100);
    m_loadingWidget->m_statusText = QStringLiteral("Up to date!");
    m_loadingWidget->update();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return && !m_playButton->m_disabled) {
        login();
        return true;
    }
    return false;
}

void MainWindow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragLastX = event->globalPos().x();
        m_dragLastY = event->globalPos().y();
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
    const int globalX = event->globalPos().x();
    const int globalY = event->globalPos().y();
    move(x() + globalX - m_dragLastX, y() + globalY - m_dragLastY);
    m_dragLastX = globalX;
    m_dragLastY = globalY;
}

void MainWindow::login() {
    qDebug() << "Logging in...";
    connect(m_loginManager, &QNetworkAccessManager::finished, this, &MainWindow::onLoginResponse);

    QNetworkRequest request(kLoginUrl.get());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));

    QUrlQuery form;
    addFormItem(form, QStringLiteral("distribution"), kDistributionName);
    addFormItem(form, QStringLiteral("version"), QString::fromLatin1(kLauncherVersion));
    addFormItem(form, QStringLiteral("platform"), QString::fromLatin1(kPlatformName));
    addFormItem(form, QStringLiteral("username"), ui->usernameInput->text());
    addFormItem(form, QStringLiteral("password"), ui->passwordInput->text());
    addFormItem(form, QStringLiteral("macAddress"), macAddressParameter());
    // Each code goes out with exactly one request, whatever the answer.
    if (!m_twoStepCode.isEmpty()) {
        addFormItem(form, QStringLiteral("twostepCode"), m_twoStepCode);
        m_twoStepCode.clear();
    }
    if (!m_keepwatchCode.isEmpty()) {
        addFormItem(form, QStringLiteral("keepwatchCode"), m_keepwatchCode);
        m_keepwatchCode.clear();
    }

    m_playButton->disable();
    setEnabled(false);
    m_loginManager->post(request, form.query(QUrl::FullyEncoded).toUtf8());
}

void MainWindow::fetchNextNewsImage() {}
