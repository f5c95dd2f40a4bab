#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace testsupport {

// Stands in for the desktop's opener of the given schemes while it lives, so that a test sees
// what the launcher would have opened, in order, and nothing is started.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    explicit OpenedUrls(const QStringList &schemes);
    ~OpenedUrls() override;

    const QList<QUrl> &urls() const { return m_urls; }
    void clear() { m_urls.clear(); }

public slots:
    // Called by QDesktopServices in place of the desktop.
    void open(const QUrl &url);

private:
    QStringList m_schemes;
    QList<QUrl> m_urls;
};

} // namespace testsupport
