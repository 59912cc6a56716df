// The built executable on Linux, where a display may be missing.

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Starts the program as a child process with no display to connect to, and expects it to end by
// itself with a failure code and a single line of advice on stderr.
TEST(ProgramExecutable, WithoutADisplayItSaysSoInOneLine)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // This variable could select a platform plugin that needs no display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(WIRESCRIBE_EXE), {});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_NE(program.exitCode(), 0);
    // Trimming drops the final line end, so only a break within the message counts.
    const QString err = QString::fromLocal8Bit(program.readAllStandardError()).trimmed();
    EXPECT_FALSE(err.contains(QLatin1Char('\n'))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("xvfb-run"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("display"))) << err.toStdString();
}

}  // namespace
