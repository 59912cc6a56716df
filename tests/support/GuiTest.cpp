#include "tests/support/GuiTest.h"

#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "tests/support/PlatformSkips.h"
#include "widgets/Application.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <string>

bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(1);
    }
    return true;
}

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

    // Last, so that a skipped test is torn down as a run one is.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string suite = test->test_suite_name();
    std::string name = test->name();
    suite.erase(0, suite.find('/') + 1);  // "Cases/Suite" of a parameterised test
    name.erase(std::min(name.find('/'), name.size()));  // "Name/3"
    const std::string reason = PlatformSkipReason(suite, name);
    if (!reason.empty()) GTEST_SKIP() << reason;
}

void TGuiTest::TearDown()
{
    EXPECT_TRUE(Ui.Failures.empty()) << Ui.Failures.front().toStdString();
    // The callback captures this fixture, so it must go before the fixture does.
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
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLocal8Bit(file.readAll());
}
