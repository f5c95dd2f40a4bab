/*
 * Splits a form body on "&" and percent-decodes each key and value, keeping items in their order.
 * formValue then returns the value of the first item whose decoded key matches.
 */
#include "tools/devservice/formdata.h"

namespace devservice {

FormItems parseForm(const QByteArray &body) {
    FormItems items;
    for (const QByteArray &item : body.split('&')) {
        if (item.isEmpty())
            continue;
        const int equals = item.indexOf('=');
        const QByteArray key = equals < 0 ? item : item.left(equals);
        // An item without "=", such as "flag", gets an empty but non-null value, so formValue can
        // tell it apart from a missing key, which returns a null array.
        const QByteArray value = equals < 0 ? QByteArray("") : item.mid(equals + 1);
        items.append(
            {QByteArray::fromPercentEncoding(key), QByteArray::fromPercentEncoding(value)});
    }
    return items;
}

QByteArray formValue(const FormItems &items, const QByteArray &key) {
    for (const auto &item : items) {
        if (item.first == key)
            return item.second;
    }
    return QByteArray();
}

} // namespace devservice
