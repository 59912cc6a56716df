// The two activity logs: time stamp and the 201-line bound.

#include "tests/mainwindow/MainFormFixture.h"

#include <QDateTime>
#include <QLocale>
#include <QTextBlock>

namespace {

using LogTest = TMainFormTest;

QString FirstLine(QPlainTextEdit* memo)
{
    return memo->document()->firstBlock().text();
}

QString LastLine(QPlainTextEdit* memo)
{
    QTextBlock block = memo->document()->lastBlock();
    if (block.text().isEmpty() && block.previous().isValid()) block = block.previous();
    return block.text();
}

TEST_F(LogTest, LineIsTheTimeStampThenTheMessage)
{
    CreateForm();
    // The clock is read on both sides of the call because the second may turn between them. The
    // stamp in the log has to equal the one made from either reading.
    const QDateTime before = QDateTime::currentDateTime();
    Form->LogRecordMsg(QStringLiteral("Recording stopped, 0 bytes captured"));
    const QDateTime after = QDateTime::currentDateTime();
    const QString line = LastLine(Form->RecordLogMemo);
    const QString suffix = QStringLiteral(": Recording stopped, 0 bytes captured");
    ASSERT_TRUE(line.endsWith(suffix)) << line.toStdString();
    const QString stamp = line.left(line.size() - suffix.size());
    EXPECT_TRUE(stamp == LogTimeStamp(before) || stamp == LogTimeStamp(after)) << stamp.toStdString();
    EXPECT_TRUE(stamp.startsWith(QLocale::system().toString(before.date(), QLocale::ShortFormat) + QLatin1Char(' ')));
    EXPECT_EQ(LogLineCount(Form->RecordLogMemo), 1);
    EXPECT_EQ(LogLineCount(Form->PlaybackLogMemo), 0);
}

TEST_F(LogTest, TimeStampHasSecondsAndNoTimeZone)
{
    const QDateTime a(QDate(2024, 3, 9), QTime(14, 5, 1));
    const QDateTime b(QDate(2024, 3, 9), QTime(14, 5, 2));
    EXPECT_NE(LogTimeStamp(a), LogTimeStamp(b));
    const QString zone = a.timeZoneAbbreviation();
    if (!zone.isEmpty()) { EXPECT_FALSE(LogTimeStamp(a).contains(zone)) << LogTimeStamp(a).toStdString(); }
}

TEST_F(LogTest, BothLogsKeepAtMost201Lines)
{
    CreateForm();
    for (auto log : {&TMainForm::LogRecordMsg, &TMainForm::LogPlaybackMsg}) {
        QPlainTextEdit* memo = log == &TMainForm::LogRecordMsg ? Form->RecordLogMemo : Form->PlaybackLogMemo;
        for (int i = 1; i <= 200; ++i) (Form.get()->*log)(QStringLiteral("line %1").arg(i));
        EXPECT_EQ(LogLineCount(memo), 200);
        (Form.get()->*log)(QStringLiteral("line 201"));
        EXPECT_EQ(LogLineCount(memo), 201);
        EXPECT_TRUE(FirstLine(memo).endsWith(QStringLiteral(": line 1")));
        (Form.get()->*log)(QStringLiteral("line 202"));
        EXPECT_EQ(LogLineCount(memo), 201);
        EXPECT_TRUE(FirstLine(memo).endsWith(QStringLiteral(": line 2"))) << FirstLine(memo).toStdString();
        EXPECT_TRUE(LastLine(memo).endsWith(QStringLiteral(": line 202")));
    }
}

TEST_F(LogTest, LinesTheUserTypedCount)
{
    CreateForm();
    QPlainTextEdit* memo = Form->RecordLogMemo;
    QStringList typed;
    for (int i = 1; i <= 205; ++i) typed << QStringLiteral("typed %1").arg(i);
    memo->setPlainText(typed.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    EXPECT_EQ(LogLineCount(memo), 205);

    Form->LogRecordMsg(QStringLiteral("message"));
    // 205 lines: the oldest five go, then the message is the 201st line.
    EXPECT_EQ(LogLineCount(memo), 201);
    EXPECT_EQ(FirstLine(memo), QStringLiteral("typed 6"));
    EXPECT_TRUE(LastLine(memo).endsWith(QStringLiteral(": message")));

    // A line typed at the end without Enter stays its own line.
    Form->MainPageCntl->SetPageEnabled(Form->RecordSheet, true);
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("note"));
    Form->LogRecordMsg(QStringLiteral("after"));
    EXPECT_EQ(LogLineCount(memo), 201);
    EXPECT_TRUE(LastLine(memo).endsWith(QStringLiteral(": after")));
    EXPECT_EQ(memo->document()->lastBlock().previous().text(), QStringLiteral("note"));
}

}  // namespace
