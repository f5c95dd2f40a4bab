#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace devservice {

using FormItems = QList<QPair<QByteArray, QByteArray>>;

// Splits an application/x-www-form-urlencoded body into its items, percent-decoded. A "+" stays
// a "+": the launcher sends it literally and never means a blank by it. Empty items (the log
// upload begins with "&") are dropped.
FormItems parseForm(const QByteArray &body);

// The first value of `key`, or a null array when the form has none.
QByteArray formValue(const FormItems &items, const QByteArray &key);

} // namespace devservice
