#pragma once
// What the decoder tests and the benchmarks share: readable decoder statuses
// in test output, and the writers of hand-made picture files.

#include "decode/Picture.h"

#include <QMetaType>
#include <QtTest>

Q_DECLARE_METATYPE(tilvane::decode::DecodeStatus)

namespace tilvane::decode {
// QCOMPARE's failure message names the status rather than leaving it out.
inline char *toString(DecodeStatus status)
{
    return qstrdup(describe(status));
}
} // namespace tilvane::decode
