// The record and playback logs: time-stamped lines, the oldest dropped
// when a log grows past its limit. The engine's lines come in through the
// window's sink.

#include "mainwindow/main.h"

#include "reporting/LogTexts.h"
#include "rtl/SysUtils.h"

#include <QDateTime>
#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The log keeps at most this many lines before a new one is added.
constexpr int MaxLogLinesBeforeAdd = 200;
// Long enough for any path and its reason.
constexpr size_t MaxLoggedBytes = 64 * 1024;

void DeleteFirstLine(QPlainTextEdit* memo)
{
    QTextDocument* doc = memo->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    const QTextBlock second = doc->firstBlock().next();
    if (second.isValid())
        cursor.setPosition(second.position(), QTextCursor::KeepAnchor);
    else
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void AppendLine(QPlainTextEdit* memo, const QString& line)
{
    QTextDocument* doc = memo->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // A final empty line (an empty log, or one the user ended with Enter)
    // takes the new text; otherwise the text goes on a line of its own.
    if (!doc->lastBlock().text().isEmpty()) cursor.insertBlock();
    cursor.insertText(line);
    memo->moveCursor(QTextCursor::End);
    memo->ensureCursorVisible();
}

void AddLogLine(QPlainTextEdit* memo, const QString& message)
{
    while (LogLineCount(memo) > MaxLogLinesBeforeAdd) DeleteFirstLine(memo);
    AppendLine(memo, LogTimeStamp(QDateTime::currentDateTime()) + QStringLiteral(": ") + message);
}

}  // namespace

QString LogTimeStamp(const QDateTime& moment)
{
    const QLocale locale = QLocale::system();
    // The long time format has the seconds; drop the time zone ("t") it
    // may also name, outside quoted literals.
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    QString timeFormat;
    bool quoted = false;
    for (const QChar c : longFormat) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        timeFormat.append(c);
    }
    return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(moment.time(), timeFormat.trimmed());
}

int LogLineCount(const QPlainTextEdit* memo)
{
    const QTextDocument* doc = memo->document();
    int count = doc->blockCount();
    if (doc->lastBlock().text().isEmpty()) --count;
    return count;
}

QString DataPreview(const QString& text, const uint8_t* data, int32_t count)
{
    return QString::fromStdString(::DataPreview(text.toStdString(), data, count));
}

void TMainForm::LogRecordMsg(const QString& message)
{
    AddLogLine(RecordLogMemo, message);
}

void TMainForm::LogPlaybackMsg(const QString& message)
{
    AddLogLine(PlaybackLogMemo, message);
}

// The engine's lines carry file names and texts from files: a line break in
// one would split the line, so control characters show as \xNN.
void TMainForm::RecordLog(const std::string& message)
{
    LogRecordMsg(QString::fromStdString(PrintableText(message, MaxLoggedBytes)));
}

void TMainForm::PlaybackLog(const std::string& message)
{
    LogPlaybackMsg(QString::fromStdString(PrintableText(message, MaxLoggedBytes)));
}
