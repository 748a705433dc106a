#include "core/Texts.h"

#include <QLocale>
#include <cstdio>

namespace tilvane {

bool isChineseLocale()
{
    static const bool chinese = QLocale::system().language() == QLocale::Chinese;
    return chinese;
}

QString text(const char *chinese, const char *english) { return QString::fromUtf8(isChineseLocale() ? chinese : english); }

void printError(const QString &message)
{
    std::fprintf(stderr, "tilvane: %s\n", message.toLocal8Bit().constData());
}

} // namespace tilvane
