// The main window's sign-in exchange with the web service, the form it posts, the saved
// credentials' "Remember Me" box and the start of the game with the session token.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/config/boundedreply.h"
#include "app/config/configvalue.h"
#include "app/config/launcherconstants.h"
#include "app/config/transferrequest.h"
#include "app/config/transfertimeout.h"
#include "app/credentials/macaddress.h"
#include "app/credentials/savedcredentials.h"
#include "app/settings/settings.h"
#include "app/signinreply.h"
#include "app/widgets/abstractstatebutton.h"
#include "app/widgets/loadingwidget.h"
#include "app/widgets/servicemessagebox.h"
#include "patcher/patcher.h"

#include <QDebug>
#include <QFile>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrlQuery>

#include <optional>

namespace {

const ConfigValue<QUrl> kLoginUrl{
    [](const LauncherConfig &c) { return c.serviceUrl(QStringLiteral("/api/login")); }};
const QString kDistributionName = QStringLiteral("open");
const QString kGameProgram = QStringLiteral("./pebblecrest.exe");
// A sign-in reply is a few hundred bytes of JSON: a token, an address, or an error code with a
// sentence. A megabyte leaves the service all the room it could want for its messages, and
// a reply longer than that is none the launcher can use.
constexpr qint64 kMaxSignInReplyBytes = 1024 * 1024;

// QUrlQuery takes a "%" with two hexadecimal digits for an escape that is already encoded and
// decodes some of them ("%41" goes out as "A"), which would change what the player typed. Every
// "%" of a field is therefore handed over as the escape of itself.
void addFormItem(QUrlQuery &form, const QString &key, const QString &value) {
    form.addQueryItem(key, QString(value).replace(QLatin1Char('%'), QLatin1String("%25")));
}

} // namespace

void MainWindow::login() {
    qDebug() << "Logging in...";
    connect(m_loginManager, &QNetworkAccessManager::finished, this, &MainWindow::onLoginResponse);

    QNetworkRequest request(kLoginUrl.get());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
    prepareTransfer(request);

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
    // The window stays disabled until the reply ends: a service that holds the connection, in
    // silence or a byte at a time, must not keep it so, the close button included.
    new BoundedReply(m_loginManager->post(request, form.query(QUrl::FullyEncoded).toUtf8()),
                     kMaxSignInReplyBytes, signInTimeoutMs());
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

void MainWindow::onLoginResponse(QNetworkReply *reply) {
    disconnect(m_loginManager, &QNetworkAccessManager::finished, this,
               &MainWindow::onLoginResponse);

    const auto reenable = [this] {
        m_playButton->enable();
        setEnabled(true);
    };

    // A body over the bound, or a reply past its time, is a failed transfer like any other.
    BoundedReply *body = BoundedReply::of(reply);
    if (body->failed()) {
        qDebug() << "error on login:" << body->errorString();
        reply->deleteLater();
        reenable();
        return;
    }

    SignInReply answer = SignInReply::fromJson(body->takeBody());
    reply->deleteLater();

    QString title;
    QString *code = nullptr;
    switch (answer.kind) {
    case SignInReply::Kind::Unreadable:
        reenable();
        return;
    case SignInReply::Kind::SignedIn:
        launchGame(answer.token, answer.gameserver);
        return;
    case SignInReply::Kind::KeepwatchCode:
        title = tr("Keepwatch Authentication");
        code = &m_keepwatchCode;
        break;
    case SignInReply::Kind::TwoStepCode:
        title = tr("Two Step Authentication");
        code = &m_twoStepCode;
        break;
    case SignInReply::Kind::Refused:
        ServiceMessageBox::information(this, tr("Login Error"), answer.message, QMessageBox::Ok,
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
    // The game does not need the saved credentials: a failed save starts it all the same.
    if (ui->rememberBox->isChecked())
        saveCredentials(*m_settings, {ui->usernameInput->text(), ui->passwordInput->text()});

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

// Runs before the "Remember Me" box is connected, so ticking it here forgets nothing.
void MainWindow::restoreSavedCredentials() {
    const std::optional<SavedCredentials> saved = restoreCredentials(*m_settings);
    if (!saved)
        return;
    ui->usernameInput->setText(saved->username);
    ui->passwordInput->setText(saved->password);
    ui->rememberBox->setChecked(true);
}

// Ticking saves nothing yet: the credentials are saved when the game next starts.
void MainWindow::onRememberChecked(int state) {
    if (state == Qt::Unchecked)
        forgetCredentials(*m_settings);
}
