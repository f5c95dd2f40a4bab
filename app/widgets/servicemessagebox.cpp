#include "app/widgets/servicemessagebox.h"

#include "app/config/webaddress.h"
#include "app/widgets/servicetext.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QUrl>

namespace {

// What the box's label would do with a link, for web addresses only.
void openWebLink(const QString &link) {
    const QUrl url(link);
    if (hasWebScheme(url))
        QDesktopServices::openUrl(url);
}

// Built as Qt's own static boxes build theirs, so that they look and answer the same: the
// buttons in the order of their values, the default one the given button or else the first that
// accepts.
QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                 const QString &text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, QString(), QMessageBox::NoButton, parent);
    // The text never reaches the box as it came: given to the label, its markup would be loaded.
    const ServiceText shown = serviceText(text);
    box.setTextFormat(shown.format);
    box.setText(shown.text);
    for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
        const auto standard = QMessageBox::StandardButton(mask);
        if (!buttons.testFlag(standard))
            continue;
        QPushButton *button = box.addButton(standard);
        if (box.defaultButton())
            continue;
        if (defaultButton == QMessageBox::NoButton
                ? box.buttonRole(button) == QMessageBox::AcceptRole
                : standard == defaultButton)
            box.setDefaultButton(button);
    }
    for (QLabel *label : box.findChildren<QLabel *>()) {
        if (!label->openExternalLinks())
            continue;
        label->setOpenExternalLinks(false);
        QObject::connect(label, &QLabel::linkActivated, &box, openWebLink);
    }
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

} // namespace

namespace ServiceMessageBox {

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    return show(parent, QMessageBox::Information, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) {
    return show(parent, QMessageBox::Warning, title, text, buttons, defaultButton);
}

} // namespace ServiceMessageBox
