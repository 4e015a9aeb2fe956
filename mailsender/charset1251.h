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
QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);
} // namespace Mailrun::Charset1251
