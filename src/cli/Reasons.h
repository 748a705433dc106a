#pragma once
// Why a picture is refused, in the user's language, from the decoder's own
// status: not a picture, a format or feature not supported, damaged, or too
// large (with the limit).

#include "decode/Picture.h"

#include <QString>

namespace tilvane::cli {

// One clause naming the file: "photo.jpg is damaged".
QString pictureRefusal(const QString &file, decode::DecodeStatus status);

} // namespace tilvane::cli
