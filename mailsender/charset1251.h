#pragma once

#include "mailrunglobal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// windows-1251, the code page of everything the control puts on the wire and in its logs.
namespace Mailrun::Charset1251
{
// Characters that windows-1251 cannot hold become '?'.
MAILRUN_TEST_EXPORT QByteArray encode(QStringView text);
MAILRUN_TEST_EXPORT QString decode(QByteArrayView bytes);
} // namespace Mailrun::Charset1251
