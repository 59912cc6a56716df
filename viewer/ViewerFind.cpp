#include "viewer/ViewerForm.h"
#include "viewer/ViewerLook.h"

#include "recordings/RecordTimes.h"
#include "rtl/Hex.h"
#include "widgets/Application.h"

#include "settings/ViewerOptions.h"
#include "viewer/RecordingParts.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

// How much of the record file one tick of a search looks through.
constexpr int64_t SearchStepBytes = 8 << 20;

// "1:30:00", "90:00", "1:30:00.5": hours, minutes and seconds as a clock
// shows them, as microseconds; false when `text` is not such a time.
bool ParseClockTime(const QString& text, int64_t& micros)
{
    static const QRegularExpression clock(QStringLiteral("^(?:(\\d+):)?(\\d+):(\\d{1,2})(?:[.,](\\d{1,6}))?$"));
    const QRegularExpressionMatch match = clock.match(text);
    if (!match.hasMatch()) return false;
    const int64_t hours = match.captured(1).isEmpty() ? 0 : match.captured(1).toLongLong();
    const int64_t minutes = match.captured(2).toLongLong();
    const int64_t seconds = match.captured(3).toLongLong();
    if (seconds >= 60 || (!match.captured(1).isEmpty() && minutes >= 60) || hours > 100000 || minutes > 6000000)
        return false;
    QString fraction = match.captured(4);
    fraction = fraction.leftJustified(6, QLatin1Char('0'));
    micros = ((hours * 60 + minutes) * 60 + seconds) * 1'000'000 + fraction.toLongLong();
    return true;
}

// The wall clock as the table shows it: "2026-12-16T06:30:00.123456Z" (UTC)
// or "2026-12-16 07:30:00.123456" (local), decimals optional.
bool ParseWallClock(const QString& text, int64_t& unixMicros)
{
    if (text.endsWith(QLatin1Char('Z'))) return ParseUtcMicros(text.toStdString(), unixMicros);
    static const QRegularExpression local(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[ T](\\d{2}:\\d{2}:\\d{2})(?:[.,](\\d{1,6}))?$"));
    const QRegularExpressionMatch match = local.match(text);
    if (!match.hasMatch()) return false;
    const QDateTime moment =
        QDateTime::fromString(match.captured(1) + QLatin1Char('T') + match.captured(2), Qt::ISODate);
    if (!moment.isValid()) return false;
    unixMicros = moment.toMSecsSinceEpoch() * 1000 + match.captured(3).leftJustified(6, QLatin1Char('0')).toLongLong();
    return true;
}

}  // namespace

using namespace ViewerLook;

int64_t TViewerForm::RowAtWallClock(int64_t unixMicros)
{
    // The recording (segment) under way at that moment: the last one that
    // began at or before it; then the first of its rows at or after it.
    if (FIndex->Tap()) {
        // One clock for all streams: the first row's wall clock sets it.
        if (FIndex->Rows() == 0) return 0;
        const TViewRow first = FIndex->Row(0);
        const TViewSegment& start = FIndex->Segment(first.Segment);
        if (!start.StartKnown) return 0;
        return FIndex->RowAtTime(unixMicros - (start.StartMicros + first.Since) + first.Time);
    }
    int64_t segment = -1;
    for (int64_t i = 0; i < FIndex->Segments(); ++i)
        if (FIndex->Segment(i).StartKnown && FIndex->Segment(i).StartMicros <= unixMicros) segment = i;
    if (segment < 0) return 0;
    const TViewSegment& start = FIndex->Segment(segment);
    int64_t low = FIndex->RowAtOffset(start.Offset);
    int64_t high =
        segment + 1 < FIndex->Segments() ? FIndex->RowAtOffset(FIndex->Segment(segment + 1).Offset) : FIndex->Rows();
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (start.StartMicros + FIndex->Row(middle).Since < unixMicros)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void TViewerForm::GoToBtnClick(QObject* /*Sender*/)
{
    const QString given = GoToEdit->text().trimmed();
    const std::string text = given.toStdString();
    TRecordPoint point;
    int64_t micros = 0;
    int64_t row = -1;
    bool timeGiven = false;
    if (ParseRecordPoint(text, point)) {
        timeGiven = !point.IsOffset;
        if (point.IsOffset)
            row = FIndex->RowAtOffset(point.Value, CurrentStream());
        else if (FIndex->Timed())
            row = FIndex->RowAtTime(point.Value);
    } else if (ParseClockTime(given, micros)) {
        timeGiven = true;
        if (FIndex->Timed()) row = FIndex->RowAtTime(micros);
    } else if (ParseWallClock(given, micros)) {
        timeGiven = true;
        if (FIndex->Timed()) row = RowAtWallClock(micros);
    } else {
        FMessage = QStringLiteral("Go to: give seconds (12.5), a time (1:30:00 or as the table shows it) or @ and an "
                                  "offset (@4096)");
        ShowStatus();
        return;
    }
    if (timeGiven && !FIndex->Timed()) {
        FMessage = QStringLiteral("Go to: the times are unknown, give @ and an offset");
    } else if (FIndex->Rows() == 0) {
        FMessage = QStringLiteral("Go to: there are no rows yet");
    } else {
        // Past the end: the last row, and a word that it is the last.
        const bool past = row >= FIndex->Rows();
        row = std::min<int64_t>({row, FIndex->Rows() - 1, INT_MAX});
        FMessage = past ? QStringLiteral("Go to: %1 is past the end; the last row").arg(given) : QString();
        if (FFollowing && row != FIndex->Rows() - 1) SetFollowing(false);
        SelectRow(static_cast<int>(row));
        RowsView->setFocus(Qt::OtherFocusReason);
    }
    ShowStatus();
}

bool TViewerForm::Pattern(std::string& pattern)
{
    const QString text = FindEdit->text();
    const int kind = FindKindCombo->currentIndex();
    if (kind == 0) {
        if (!ParseHexBytes(text.toStdString(), pattern)) {
            FMessage = QStringLiteral("Find: give bytes in hexadecimal (0d 0a), or choose Text");
            ShowStatus();
            return false;
        }
    } else {
        pattern = text.toStdString();
    }
    if (pattern.empty()) {
        FMessage = QStringLiteral("Find: nothing to find");
        ShowStatus();
        return false;
    }
    return true;
}

void TViewerForm::FindNextBtnClick(QObject* /*Sender*/)
{
    StartSearch(true);
}

void TViewerForm::FindPrevBtnClick(QObject* /*Sender*/)
{
    StartSearch(false);
}

void TViewerForm::StartSearch(bool forward)
{
    std::string pattern;
    if (!Pattern(pattern)) return;
    // From the last match when it is still the selected row's, else from the
    // selected row (forward: its first byte on; backward: before it).
    const int selected = SelectedRow();
    const TViewRow row = selected >= 0 ? FIndex->Row(selected) : TViewRow{};
    // The same search again: the same text, kind and case.
    pattern.insert(
        0, std::string{static_cast<char>('0' + FindKindCombo->currentIndex()), FindCaseBox->isChecked() ? 'c' : 'i'});
    const bool fromMatch = FLastMatch >= 0 && pattern == FLastPattern && selected >= 0 && row.Stream == FLastMatchStream
                           && FLastMatch >= row.Offset && FLastMatch < row.Offset + std::max<int64_t>(row.Length, 1);
    int64_t from = 0;
    if (fromMatch)
        from = forward ? FLastMatch + 1 : FLastMatch;
    else if (selected >= 0)
        from = row.Offset;
    else
        from = forward ? 0 : INT64_MAX;
    FLastPattern = pattern;
    pattern.erase(0, 2);
    FSearchForward = forward;
    const int kind = FindKindCombo->currentIndex();
    const bool matchCase = FindCaseBox->isChecked();
    // A tap recording: each stream's file (or the one shown) from where
    // the rows searched from begin in it.
    std::vector<size_t> streams;
    std::vector<int64_t> froms;
    if (FIndex->Tap()) {
        const std::vector<std::string> names = FIndex->Streams();
        for (size_t s = 0; s < names.size(); ++s) {
            if (!FOnlyStream.empty() && names[s] != FOnlyStream) continue;
            streams.push_back(s);
            if (selected >= 0 && s == row.Stream)
                froms.push_back(from);
            else if (selected >= 0)
                froms.push_back(FIndex->StreamOffsetAt(s, forward ? selected + 1 : selected));
            else
                froms.push_back(forward ? 0 : INT64_MAX);
        }
    } else {
        streams.push_back(0);
        froms.push_back(from);
    }
    std::vector<std::unique_ptr<TFileSearch>> searches;
    if (kind == 0 || (kind == 1 && matchCase)) {
        for (size_t i = 0; i < streams.size(); ++i)
            searches.push_back(NewByteSearch(FIndex->StreamFileName(streams[i]), pattern, froms[i], forward));
    } else {
        // Matched against the bytes read as Latin-1, one character a byte.
        const QString text = FindEdit->text();
        QRegularExpression expression(kind == 1 ? QRegularExpression::escape(text) : text,
                                      matchCase ? QRegularExpression::NoPatternOption
                                                : QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid()) {
            FMessage = QStringLiteral("Find: not a regular expression: ") + expression.errorString();
            ShowStatus();
            return;
        }
        for (size_t i = 0; i < streams.size(); ++i)
            searches.push_back(NewPatternSearch(FIndex->StreamFileName(streams[i]), expression, froms[i], forward));
    }
    if (FIndex->Tap())
        FSearch = NewStreamsSearch(
            std::move(searches), streams,
            [this](size_t stream, int64_t offset) { return FIndex->RowAtOffset(offset, stream); }, forward);
    else
        FSearch = std::move(searches.front());
    FMessage = forward ? QStringLiteral("Finding...") : QStringLiteral("Finding backward...");
    IndexBar->setFormat(QStringLiteral("Finding %p%"));
    IndexBar->setValue(0);
    ShowStatus();
    SearchTimer->start();
}

void TViewerForm::SearchTimerTimer(QObject* /*Sender*/)
{
    if (!FSearch) {
        SearchTimer->stop();
        return;
    }
    switch (FSearch->Step(SearchStepBytes)) {
    case TByteSearch::TState::Going: IndexBar->setValue(static_cast<int>(FSearch->Progress() * 1000)); return;
    case TByteSearch::TState::Found: {
        FLastMatch = FSearch->Offset();
        FLastMatchLength = FSearch->Length();
        FLastMatchStream = FSearch->Stream();
        const int64_t row = FIndex->RowAtOffset(FLastMatch, FLastMatchStream);
        const QString where =
            FIndex->Tap()
                ? QStringLiteral(" of stream %1").arg(QString::fromStdString(FIndex->StreamName(FLastMatchStream)))
                : QString();
        if (row < FIndex->Rows() && row <= INT_MAX) {
            SelectRow(static_cast<int>(row));
            EndSearch(QStringLiteral("Found at offset %1").arg(FLastMatch) + where);
        } else {
            EndSearch(QStringLiteral("Found at offset %1").arg(FLastMatch) + where
                      + QStringLiteral(", beyond the rows indexed so far"));
        }
        return;
    }
    case TByteSearch::TState::NotFound:
        EndSearch(FSearchForward ? QStringLiteral("Not found after this point")
                                 : QStringLiteral("Not found before this point"));
        return;
    case TByteSearch::TState::Failed:
        EndSearch(QStringLiteral("Find failed: ") + QString::fromStdString(FSearch->Error()));
        return;
    }
}

void TViewerForm::EndSearch(const QString& message)
{
    SearchTimer->stop();
    FSearch.reset();
    IndexBar->setFormat(QStringLiteral("Indexing %p%"));
    FMessage = message;
    ShowStatus();
}
