#pragma once
// The command line speaks the user's language: Chinese where the locale is
// Chinese, English elsewhere. (The window always speaks Chinese.)

#include <QString>

namespace tilvane {

bool isChineseLocale();
QString text(const char *chinese, const char *english);
// One line on standard error, prefixed with the program's name.
void printError(const QString &message);
// Why the system refused (an errno value), in the message's language, not
// the C library's: an English message never carries a reason translated by
// the locale, a Chinese one gets Chinese words for the common reasons.
QString systemErrorText(int error, bool chinese);

} // namespace tilvane
