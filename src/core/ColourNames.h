#pragma once
// Colours as people write them on a command line: a name of the picker's
// palette in Chinese or English ("红色", "red", "sky blue") or #RRGGBB.

#include <QString>
#include <cstdint>
#include <optional>

namespace tilvane {

// 0x00BBGGRR, or nullopt when the text is no colour we know. Names are
// matched without regard to case, spaces, hyphens or underscores.
std::optional<std::uint32_t> parseColourName(const QString &text);

} // namespace tilvane
