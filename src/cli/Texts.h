#pragma once
// The command line speaks the user's language: Chinese where the locale is
// Chinese, English elsewhere.

#include <QString>

namespace tilvane::cli {

QString text(const char *chinese, const char *english);
// One line on standard error, prefixed with the program's name.
void printError(const QString &message);

} // namespace tilvane::cli
