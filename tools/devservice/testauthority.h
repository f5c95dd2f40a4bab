#pragma once

#include <QByteArray>
#include <QString>

namespace devservice {

// A certificate authority of its own and a server certificate it issued for 127.0.0.1 and
// localhost, kept as PEM files in a folder so that every service using that folder (a running
// demo and the tests beside it) presents the same authority.
class TestAuthority {
public:
    // Loads the files from `folder`, or creates them when any is missing, unreadable or the
    // server certificate is about to expire.
    bool loadOrCreate(const QString &folder, QString *error);

    QByteArray authorityPem() const { return m_authorityPem; }
    QByteArray serverCertificatePem() const { return m_serverCertificatePem; }
    QByteArray serverKeyPem() const { return m_serverKeyPem; }

private:
    bool load(const QString &folder);
    bool create(const QString &folder, QString *error);

    QByteArray m_authorityPem;
    QByteArray m_serverCertificatePem;
    QByteArray m_serverKeyPem;
};

} // namespace devservice
