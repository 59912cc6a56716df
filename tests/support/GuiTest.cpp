#include "tests/support/GuiTest.h"

#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "widgets/Application.h"

#include <QFile>

std::string TestDeviceResolver(int32_t portNbr)
{
    const std::string mapped = MappedDevicePath(portNbr);
    return mapped.empty() ? "/nonexistent/COM" + std::to_string(portNbr) : mapped;
}

void TGuiTest::SetUp()
{
    ASSERT_TRUE(TempDir.isValid());
    CreateSettingsIni(IniPath().toStdString());
    SetCommDeviceResolver(TestDeviceResolver);
    Application().SetTitle(QStringLiteral("Wirescribe"));
    Application().ClearEndRequest();
    Application().SetOnEnd([this] { ++EndCount; });
}

void TGuiTest::TearDown()
{
    EXPECT_TRUE(Ui.Failures.empty()) << Ui.Failures.front().toStdString();
    Application().SetOnEnd(nullptr);
    Application().ClearEndRequest();
    FreeSettingsIni();
}

QString TGuiTest::IniPath() const
{
    return TempDir.filePath(QStringLiteral("wirescribe.ini"));
}

bool TGuiTest::IniExists() const
{
    return QFile::exists(IniPath());
}

void TGuiTest::WriteIni(const QString& text)
{
    QFile file(IniPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toLocal8Bit());
}

QString TGuiTest::ReadIni() const
{
    QFile file(IniPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}
