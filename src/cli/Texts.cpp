/*
 * Chooses between the Chinese and English wording of each user-facing message, and writes one-line
 * error reports to standard error with the program's name in front.
 */
#include "cli/Texts.h"

#include <QLocale>
#include <cstdio>

namespace tilvane::cli {

QString text(const char *chinese, const char *english)
{
    // The system locale is read once, on the first call, and every later message uses that same
    // choice.
    static const bool isChinese = QLocale::system().language() == QLocale::Chinese;
    return QString::fromUtf8(isChinese ? chinese : english);
}

void printError(const QString &message)
{
    // The message is converted to the local 8-bit encoding so that it prints in the terminal's own
    // encoding.
    std::fprintf(stderr, "tilvane: %s\n", message.toLocal8Bit().constData());
}

} // namespace tilvane::cli
