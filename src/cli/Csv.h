#pragma once
// The batch's CSV: rows of fields, quoted fields holding commas, line breaks
// and doubled quotes.

#include <QString>
#include <QStringList>
#include <vector>

namespace tilvane::cli {

// Every row that is not empty, the header first.
std::vector<QStringList> parseCsv(const QString &content);

} // namespace tilvane::cli
