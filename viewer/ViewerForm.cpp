#include "viewer/ViewerForm.h"
#include "viewer/ViewerLook.h"

#include "recordings/RecordTimes.h"
#include "recordings/TapRecording.h"
#include "recordings/TimingFile.h"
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
#include <QSignalBlocker>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using namespace ViewerLook;

TViewerForm::TViewerForm(const QString& fileName, QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAccessibleName(QStringLiteral("Recording viewer"));
    setFont(DialogFont());
    // A file dropped anywhere on the window opens in it.
    setAcceptDrops(true);
    OpenFileDlg.Title = QStringLiteral("Open Recording");
    OpenFileDlg.FolderMustExist = true;
    OpenFileDlg.FileMustExist = true;
    CreateControls();
    resize(DefaultSize());
    // Its place is kept when the owner's window closes it too.
    if (owner) owner->window()->installEventFilter(this);
    OpenFile(fileName);
    FollowTimer->start(FollowIntervalMs);
}

TViewerForm::~TViewerForm()
{
    // The model must not outlive the index it reads.
    Model->SetIndex(nullptr);
    FramesModel->SetIndex(nullptr);
}

QSize TViewerForm::DefaultSize() const
{
    // Every column whole, the text column's 16 characters included.
    int width = 0;
    for (int column = 0; column < TRowsModel::ColumnCount; ++column)
        if (!RowsView->isColumnHidden(column)) width += RowsView->columnWidth(column);
    width += RowsView->verticalScrollBar()->sizeHint().width() + 2 * RowsView->frameWidth() + 4;
    const QMargins margins = layout()->contentsMargins();
    width += margins.left() + margins.right();
    // About 18 rows and a pane of 6 lines at any font.
    const int line = QFontMetrics(RowsView->font()).height();
    const int height = 24 * line + 3 * QFontMetrics(font()).height() * 2 + 40;
    const QSize hint = minimumSizeHint();
    return QSize(std::max(width, hint.width()), std::max(height, hint.height()));
}

void TViewerForm::OpenFile(QString fileName)
{
    if (FSearch) EndSearch(QString());
    // A tap recording, by any of its files: shown as its timing file.
    FTapName = TapRecordingOf(fileName.toStdString());
    if (!FTapName.empty()) fileName = QString::fromStdString(TimingFileName(FTapName));
    FOnlyStream.clear();
    FFileName = fileName;
    FLastMatch = -1;
    FKeepOffset = -1;
    FByteStart = 0;
    FMessage.clear();
    setWindowTitle(QFileInfo(fileName).fileName() + QStringLiteral(" - Wirescribe viewer"));
    setAccessibleDescription(fileName);
    OpenFileDlg.InitialDir = QFileInfo(fileName).absolutePath();
    BytesMemo->clear();
    StartIndex(FIndex ? FIndex->Gap() : 0);
    StartFraming();
    ShowParts();
    try {
        AddRecentFile(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()).toStdString());
    } catch (const std::exception& error) {
        FMessage = QStringLiteral("Recent files not kept: ") + QString::fromStdString(error.what());
        ShowStatus();
    }
    FillRecentMenu();
}

void TViewerForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (FSearch)
            Application().RunHandler([this] { EndSearch(QStringLiteral("Search stopped")); });
        else
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TViewerForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == RowsView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_End || key->key() == Qt::Key_Home)
            && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
            Application().RunHandler([this, key] {
                if (key->key() == Qt::Key_End) {
                    SetFollowing(true);
                } else {
                    SetFollowing(false);
                    SelectRow(0);
                }
            });
            return true;
        }
    } else if (watched != this && watched->isWidgetType() && event->type() == QEvent::Close) {
        // The owner's window closes, and this one with it.
        SavePlace();
    }
    return QWidget::eventFilter(watched, event);
}

void TViewerForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!FPlaced) {
        FPlaced = true;
        PlaceWindow();
    }
}

void TViewerForm::closeEvent(QCloseEvent* event)
{
    SavePlace();
    QWidget::closeEvent(event);
}

void TViewerForm::StartIndex(int64_t gapMicros)
{
    Model->SetIndex(nullptr);
    if (FTapName.empty())
        FIndex = std::make_unique<TRecordIndex>(FFileName.toStdString(), gapMicros);
    else
        FIndex = std::make_unique<TRecordIndex>(FTapName, gapMicros, TRecordIndex::TTap{FOnlyStream});
    Model->SetIndex(FIndex.get());
    ApplyStep(FIndex->Step(IndexStepBytes), false);
    ShowStreams();
    ShowTimeControls();
    if (FIndex->Indexing()) IndexTimer->start();
}

void TViewerForm::ShowTimeControls()
{
    // Without times there is nothing to show in the time columns, nothing
    // to join by a gap and no time to go to.
    const bool timed = FIndex->Timed();
    for (QWidget* control : {static_cast<QWidget*>(TimeLabel), static_cast<QWidget*>(TimeCombo),
                             static_cast<QWidget*>(GapLabel), static_cast<QWidget*>(GapSpin)})
        control->setEnabled(timed);
    GoToEdit->setPlaceholderText(timed ? QStringLiteral("seconds, 1:30:00, a time, or @offset")
                                       : QStringLiteral("@offset"));
    SetColumnWidths();
}

void TViewerForm::ApplyStep(const TIndexStep& step, bool following)
{
    // The last row stays in view while it was in view before.
    QScrollBar* bar = RowsView->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const int selected = SelectedRow();
    const bool timed = FIndex->Timed();
    Model->Apply(step);
    if (timed != FIndex->Timed() || step.Reset) ShowTimeControls();
    if (following && step.RowsAfter > step.RowsBefore && atEnd && !step.Reset && step.RowsBefore > 0)
        RowsView->scrollToBottom();
    if (FKeepOffset >= 0) {
        const int64_t row = FIndex->RowAtOffset(FKeepOffset, FKeepStream);
        if (row < FIndex->Rows()) {
            SelectRow(static_cast<int>(row));
            FKeepOffset = -1;
        } else if (!FIndex->Indexing()) {
            FKeepOffset = -1;
        }
    } else if (step.LastRowChanged && selected == step.RowsBefore - 1) {
        ShowRow(selected);
    }
    if (FFollowing && (step.RowsAfter != step.RowsBefore || step.Reset || step.LastRowChanged)) GoToEnd();
    ShowStatus();
}

void TViewerForm::ShowStatus()
{
    if (!FIndex) return;
    IndexBar->setVisible(FIndex->Indexing() || FSearch);
    if (!FSearch) IndexBar->setValue(static_cast<int>(FIndex->Progress() * 1000));
    const QString rows = GroupedNumber(FIndex->Rows());
    const bool one = FIndex->Rows() == 1;
    QString text;
    if (FIndex->Timed()) {
        text = rows
               + (FIndex->Gap() > 0 ? (one ? QStringLiteral(" frame") : QStringLiteral(" frames"))
                                    : (one ? QStringLiteral(" chunk") : QStringLiteral(" chunks")));
        if (FIndex->Tap()) {
            const std::vector<std::string> streams = FIndex->Streams();
            QString names;
            for (const std::string& name : streams)
                names += (names.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromStdString(name);
            text += FOnlyStream.empty()
                        ? QStringLiteral(" of %1 %2 (%3)")
                              .arg(streams.size())
                              .arg(streams.size() == 1 ? QStringLiteral("stream") : QStringLiteral("streams"))
                              .arg(names)
                        : QStringLiteral(" of stream %1").arg(QString::fromStdString(FOnlyStream));
        } else if (FIndex->Segments() > 1) {
            text += QStringLiteral(" in %1 recordings").arg(GroupedNumber(FIndex->Segments()));
        }
    } else {
        text = rows + (one ? QStringLiteral(" line of 16 bytes") : QStringLiteral(" lines of 16 bytes"));
    }
    text += QStringLiteral(", ") + ByteCountText(FIndex->RecordLength());
    if (FFollowing) text += QStringLiteral(", following");
    if (!FIndex->Note().empty()) text += QStringLiteral(". ") + QString::fromStdString(FIndex->Note());
    const QString framing = FramingStatus();
    if (!framing.isEmpty()) text += QStringLiteral(". ") + framing;
    if (!FMessage.isEmpty()) text += QStringLiteral(". ") + FMessage;
    StatusLabel->setText(text);
    StatusLabel->setAccessibleDescription(text);
}

int TViewerForm::SelectedRow() const
{
    const QModelIndex current = RowsView->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TViewerForm::SelectRow(int row)
{
    if (row < 0 || row >= Model->rowCount()) return;
    FSelecting = true;
    const QModelIndex index = Model->index(row, 0);
    const int column = RowsView->horizontalScrollBar()->value();
    RowsView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    RowsView->scrollTo(index, QAbstractItemView::PositionAtCenter);
    RowsView->horizontalScrollBar()->setValue(column);
    FSelecting = false;
    FByteStart = 0;
    // A match further into a long row: the page that holds it.
    const TViewRow shown = FIndex->Row(row);
    if (shown.Stream == FLastMatchStream && FLastMatch >= shown.Offset && FLastMatch < shown.Offset + shown.Length)
        FByteStart = (FLastMatch - shown.Offset) / ShownRowBytes * ShownRowBytes;
    ShowRow(row);
}

void TViewerForm::ShowRow(int row)
{
    if (row < 0 || row >= Model->rowCount()) {
        BytesMemo->clear();
        BytePageBar->hide();
        return;
    }
    const TViewRow shown = FIndex->Row(row);
    FByteStart =
        std::clamp<int64_t>(FByteStart, 0, std::max<int64_t>(0, (shown.Length - 1) / ShownRowBytes * ShownRowBytes));
    const int64_t first = shown.Offset + FByteStart;
    const int64_t count = std::min(shown.Length - FByteStart, ShownRowBytes);
    const std::string bytes = FIndex->Bytes(first, std::max<int64_t>(count, 0), shown.Stream);
    QString text;
    int header = 0;
    if (FIndex->Timed()) {
        if (FIndex->Tap())
            text = QStringLiteral("Stream %1: ").arg(QString::fromStdString(FIndex->StreamName(shown.Stream)));
        text += QStringLiteral("Time %1, offset %2, %3")
                    .arg(Model->TimeText(shown))
                    .arg(shown.Offset)
                    .arg(ByteCountText(shown.Length));
        if (shown.Chunks > 1) text += QStringLiteral(" in %1 chunks").arg(GroupedNumber(shown.Chunks));
        if (shown.Turn)
            text += QStringLiteral(", %1 s after the other side").arg(QString::fromStdString(SecondsText(*shown.Turn)));
        const TViewSegment& segment = FIndex->Segment(shown.Segment);
        const QString started =
            segment.Start.empty() ? QStringLiteral("at an unknown time") : QString::fromStdString(segment.Start);
        if (FIndex->Tap())
            text += QStringLiteral("; its recording started %1").arg(started);
        else
            text += QStringLiteral("; recording %1, started %2").arg(shown.Segment + 1).arg(started);
        if (!segment.Line.empty()) text += QStringLiteral(", line %1").arg(QString::fromStdString(segment.Line));
        text += QLatin1Char('\n');
        header = 1;
    }
    for (size_t at = 0; at < bytes.size(); at += 16)
        text += PaneLine(first + static_cast<int64_t>(at), bytes.substr(at, 16)) + QLatin1Char('\n');
    BytesMemo->setPlainText(text);

    // A row longer than a page: where the page stands, and the way on.
    const bool paged = shown.Length > ShownRowBytes;
    BytePageBar->setVisible(paged);
    if (paged) {
        BytePageLabel->setText(QStringLiteral("Bytes %1 to %2 of %3")
                                   .arg(GroupedNumber(FByteStart + 1))
                                   .arg(GroupedNumber(FByteStart + static_cast<int64_t>(bytes.size())))
                                   .arg(ByteCountText(shown.Length)));
        PrevBytesBtn->setEnabled(FByteStart > 0);
        NextBytesBtn->setEnabled(FByteStart + ShownRowBytes < shown.Length);
    }

    // A match on this page: its bytes selected in the hex half and marked
    // in the text half, on every line it spans.
    QList<QTextEdit::ExtraSelection> marks;
    const int64_t matchEnd = FLastMatch + std::max<int64_t>(FLastMatchLength, 1);
    if (shown.Stream == FLastMatchStream && FLastMatch >= 0 && FLastMatch < first + count && matchEnd > first) {
        const int64_t from = std::max(FLastMatch, first) - first;
        const int64_t to = std::min(matchEnd, first + count) - first;  // past the last byte
        QTextCharFormat mark;
        mark.setBackground(BytesMemo->palette().highlight());
        mark.setForeground(BytesMemo->palette().highlightedText());
        bool cursorSet = false;
        for (int64_t line = from / 16; line * 16 < to; ++line) {
            const QTextBlock block = BytesMemo->document()->findBlockByNumber(header + static_cast<int>(line));
            if (!block.isValid()) break;
            const int begin = static_cast<int>(std::max<int64_t>(from, line * 16) - line * 16);
            const int end = static_cast<int>(std::min<int64_t>(to, line * 16 + 16) - line * 16);
            QTextCursor hex(block);
            hex.setPosition(block.position() + 14 + begin * 3);
            hex.setPosition(block.position() + 14 + end * 3 - 1, QTextCursor::KeepAnchor);
            QTextCursor printable(block);
            printable.setPosition(block.position() + 14 + 47 + 2 + begin);
            printable.setPosition(block.position() + 14 + 47 + 2 + end, QTextCursor::KeepAnchor);
            marks.append({printable, mark});
            if (!cursorSet) {
                BytesMemo->setTextCursor(hex);
                cursorSet = true;
            } else {
                marks.append({hex, mark});
            }
        }
        BytesMemo->ensureCursorVisible();
    }
    BytesMemo->setExtraSelections(marks);
}

void TViewerForm::RowsViewSelect(QObject* /*Sender*/)
{
    // The user moved away from the last row: following ends.
    if (!FSelecting) {
        FByteStart = 0;
        if (FFollowing && SelectedRow() != Model->rowCount() - 1) SetFollowing(false);
    }
    ShowRow(SelectedRow());
}

void TViewerForm::PrevBytesBtnClick(QObject* /*Sender*/)
{
    FByteStart -= ShownRowBytes;
    ShowRow(SelectedRow());
}

void TViewerForm::NextBytesBtnClick(QObject* /*Sender*/)
{
    FByteStart += ShownRowBytes;
    ShowRow(SelectedRow());
}

void TViewerForm::TimeComboChange(QObject* /*Sender*/)
{
    const TTimeMode modes[] = {TTimeMode::Relative, TTimeMode::Absolute, TTimeMode::Delta, TTimeMode::Local};
    const TTimeMode mode = modes[std::clamp(TimeCombo->currentIndex(), 0, 3)];
    Model->SetTimeMode(mode);
    FramesModel->TimesChanged();
    SetColumnWidths();
    SetFrameColumnWidths();
    ShowRow(SelectedRow());
}

void TViewerForm::GapSpinChange(QObject* /*Sender*/)
{
    const auto gap = static_cast<int64_t>(GapSpin->value() * 1000 + 0.5);
    if (gap == FIndex->Gap()) return;
    // The same bytes are selected again in the new rows once indexed.
    const int selected = SelectedRow();
    FKeepOffset = selected >= 0 ? FIndex->Row(selected).Offset : -1;
    FKeepStream = selected >= 0 ? FIndex->Row(selected).Stream : 0;
    BytesMemo->clear();
    StartIndex(gap);
}

void TViewerForm::ShowStreams()
{
    const bool tap = FIndex && FIndex->Tap();
    StreamLabel->setVisible(tap);
    StreamCombo->setVisible(tap);
    if (!tap) return;
    // "All", then the streams as they came; the choice kept.
    const std::vector<std::string> streams = FIndex->Streams();
    QStringList items{QStringLiteral("All")};
    for (const std::string& name : streams) items << QString::fromStdString(name);
    if (!FOnlyStream.empty() && !items.contains(QString::fromStdString(FOnlyStream)))
        items << QString::fromStdString(FOnlyStream);
    QStringList shown;
    for (int i = 0; i < StreamCombo->count(); ++i) shown << StreamCombo->itemText(i);
    if (shown == items) return;
    const QSignalBlocker quiet(StreamCombo);
    StreamCombo->clear();
    StreamCombo->addItems(items);
    StreamCombo->setCurrentIndex(
        FOnlyStream.empty() ? 0 : static_cast<int>(items.indexOf(QString::fromStdString(FOnlyStream))));
    SetColumnWidths();
}

void TViewerForm::StreamComboChange(QObject* /*Sender*/)
{
    const std::string chosen =
        StreamCombo->currentIndex() <= 0 ? std::string() : StreamCombo->currentText().toStdString();
    if (chosen == FOnlyStream || !FIndex) return;
    // The selected row's bytes stay selected where the new rows show them.
    const int selected = SelectedRow();
    const TViewRow row = selected >= 0 ? FIndex->Row(selected) : TViewRow{};
    const bool keep = selected >= 0 && (chosen.empty() || FIndex->StreamName(row.Stream) == chosen);
    FOnlyStream = chosen;
    FKeepOffset = keep ? row.Offset : -1;
    FKeepStream = row.Stream;
    BytesMemo->clear();
    StartIndex(FIndex->Gap());
}

size_t TViewerForm::CurrentStream()
{
    const int selected = SelectedRow();
    if (selected >= 0) return FIndex->Row(selected).Stream;
    const std::vector<std::string> streams = FIndex->Streams();
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i] == FOnlyStream) return i;
    return 0;
}

void TViewerForm::IndexTimerTimer(QObject* /*Sender*/)
{
    ApplyStep(FIndex->Step(IndexStepBytes), false);
    ShowStreams();
    if (!FIndex->Indexing()) {
        IndexTimer->stop();
        SetColumnWidths();
    }
}

void TViewerForm::FollowTimerTimer(QObject* /*Sender*/)
{
    if (IndexTimer->isActive()) return;
    ApplyStep(FIndex->Step(IndexStepBytes), true);
    ShowStreams();
    if (FIndex->Indexing()) IndexTimer->start();
    if (FFraming && !FramesTimer->isActive()) StepFraming(true);
    // Now and then: has the recording gone on in a new part?
    if (++FFollowTicks % PartLookTicks == 0) {
        if (FFollowing)
            FollowNewPart();
        else if (RecordingParts(FFileName) != FParts)
            ShowParts();
    }
}
