#pragma once
// GBK text, the encoding of face names in font records. User text stays
// Unicode end to end and never passes through here.

#include <QByteArray>
#include <QString>

namespace tilvane {

QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes);

} // namespace tilvane
