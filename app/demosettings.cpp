#include "app/demosettings.h"

#include "app/onewirewiring.h"
#include "core/inifile.h"

Result<void> writeDemoSettings(const QString &file)
{
    const QString main = QStringLiteral("Main");
    QString error;
    if (!WriteIni(main, QStringLiteral("MeasuringTime"), QStringLiteral("1"), file, &error) ||
        !WriteIni(main, QStringLiteral("SysInforming"), QStringLiteral("0"), file, &error))
        return fail(error);
    return OneWireWiring::writeDemoDeviceLine(file);
}
