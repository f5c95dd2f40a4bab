#pragma once

#include <QMessageBox>

class QString;
class QWidget;

// Qt's information and warning boxes, for text that the web service or the content server wrote.
// The text keeps its format (bold, line breaks, links to the service's pages) but goes through
// serviceText (app/widgets/servicetext.h) first: the box loads nothing that the markup names and
// shows no pictures. A link opens only when it is a web address: the desktop's opener runs the
// program that a file: address names, and starts whatever is registered for a custom scheme.
namespace ServiceMessageBox {

QMessageBox::StandardButton
information(QWidget *parent, const QString &title, const QString &text,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton
warning(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace ServiceMessageBox
