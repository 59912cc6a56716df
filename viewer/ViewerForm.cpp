/*
 * Runs a window over one recording file in short timer steps, so that indexing and searching leave
 * room for the user's input. CreateControls builds the widgets, then StartIndex makes the index
 * and hands it to the model. Each index step goes through ApplyStep, which updates the table, the
 * selection and the status line. IndexTimer drives the steps while there is more to read;
 * FollowTimer looks for additions once that is done. FSearch is set while a search runs, and the
 * progress bar then belongs to it. The model must let go of FIndex before it is replaced or freed.
 */
#include "viewer/ViewerForm.h"

#include "widgets/Application.h"

#include <QFileInfo>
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

// Characters of the time column: "2026-12-16T06:30:00.123456Z" or seconds.
int TimeColumnChars(TTimeMode mode)
{
    // The UTC form has 27 characters, so 28 leaves one to spare.
    return mode == TTimeMode::Absolute ? 28 : 15;
}

// How much of the record file one tick of a search looks through.
constexpr int64_t SearchStepBytes = 8 << 20;

QFont FixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in points reports a pixel size of -1; the fixed font then gets 12 pixels.
    font.setPixelSize(DialogFont().pixelSize() > 0 ? DialogFont().pixelSize() + 1 : 12);
    return font;
}

QLabel* NewLabel(const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    // The buddy is what takes the focus when the letter after & in the caption is pressed with
    // Alt.
    label->setBuddy(buddy);
    return label;
}

// One line of the byte pane: offset, 16 bytes in hex, the same as text.
QString PaneLine(int64_t offset, const std::string& bytes)
{
    // ShowRow counts on these widths to select a match: 12 for the offset and 2 spaces put the
    // first hex digit at column 14. Sixteen bytes take 16 * 3 - 1 = 47 characters, and a shorter
    // last line is padded to that so its text stays aligned. The text goes in last because it may
    // itself hold something like "%1", which a later arg would replace.
    return QStringLiteral("%1  %2  %3")
        .arg(offset, 12)
        .arg(HexText(bytes), -47)
        .arg(PrintableBytes(bytes));
}

} // namespace

TViewerForm::TViewerForm(const QString& fileName, QWidget* owner)
    : QWidget(owner, Qt::Window)
    , FFileName(fileName)
{
    // Closing deletes the form, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QFileInfo(fileName).fileName() + QStringLiteral(" - Wirescribe viewer"));
    setAccessibleName(QStringLiteral("Recording viewer"));
    setAccessibleDescription(fileName);
    setFont(DialogFont());
    CreateControls();
    resize(780, 480);
    // Needs the controls: the first step already fills the table and the status line. FollowTimer
    // starts afterwards because its handler uses FIndex.
    StartIndex(0);
    FollowTimer->start(FollowIntervalMs);
}

// FIndex is destroyed with this class's members, while Model is a child that the QWidget base
// deletes later. Without the reset the model would hold a dangling pointer in between.
TViewerForm::~TViewerForm()
{
    // The model must not outlive the index it reads.
    Model->SetIndex(nullptr);
}

void TViewerForm::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    // Created in tab order.
    auto* top = new QHBoxLayout;
    TimeCombo = new QComboBox(this);
    // The order of the items is the order of the modes array in TimeComboChange.
    TimeCombo->addItems({QStringLiteral("Relative (s)"), QStringLiteral("Absolute (UTC)"), QStringLiteral("Delta (s)")});
    TimeCombo->setAccessibleName(QStringLiteral("Time shown as"));
    GapSpin = new QDoubleSpinBox(this);
    GapSpin->setRange(0, 1e6);
    GapSpin->setDecimals(3);
    GapSpin->setValue(0);
    // A new gap is taken when the typing is done (Enter, or leaving the field).
    GapSpin->setKeyboardTracking(false);
    GapSpin->setAccessibleName(QStringLiteral("Gap in milliseconds"));
    GapSpin->setAccessibleDescription(QStringLiteral("Chunks less than this apart are joined into one frame; 0 shows every chunk"));
    GoToEdit = new QLineEdit(this);
    GoToEdit->setPlaceholderText(QStringLiteral("seconds, or @offset"));
    GoToEdit->setAccessibleName(QStringLiteral("Go to time or offset"));
    GoToBtn = new TButton(QStringLiteral("Go"), this);
    GoToBtn->setAccessibleName(QStringLiteral("Go"));
    top->addWidget(NewLabel(QStringLiteral("&Time:"), TimeCombo, this));
    top->addWidget(TimeCombo);
    top->addSpacing(8);
    top->addWidget(NewLabel(QStringLiteral("G&ap (ms):"), GapSpin, this));
    top->addWidget(GapSpin);
    top->addSpacing(8);
    top->addWidget(NewLabel(QStringLiteral("&Go to:"), GoToEdit, this));
    top->addWidget(GoToEdit, 1);
    top->addWidget(GoToBtn);
    layout->addLayout(top);

    auto* find = new QHBoxLayout;
    FindEdit = new QLineEdit(this);
    FindEdit->setPlaceholderText(QStringLiteral("bytes, e.g. 0d 0a"));
    FindEdit->setAccessibleName(QStringLiteral("Find bytes"));
    FindKindCombo = new QComboBox(this);
    // Pattern reads the position: 1 is text, anything else is taken as hexadecimal.
    FindKindCombo->addItems({QStringLiteral("Hex"), QStringLiteral("Text")});
    FindKindCombo->setAccessibleName(QStringLiteral("Find bytes given as"));
    FindNextBtn = new TButton(QStringLiteral("&Next"), this);
    FindNextBtn->setAccessibleName(QStringLiteral("Find next"));
    FindPrevBtn = new TButton(QStringLiteral("Pre&vious"), this);
    FindPrevBtn->setAccessibleName(QStringLiteral("Find previous"));
    find->addWidget(NewLabel(QStringLiteral("F&ind:"), FindEdit, this));
    find->addWidget(FindEdit, 1);
    find->addWidget(FindKindCombo);
    find->addWidget(FindNextBtn);
    find->addWidget(FindPrevBtn);
    layout->addLayout(find);

    Model = new TRowsModel(this);
    Splitter = new QSplitter(Qt::Vertical, this);
    RowsView = new QTableView(Splitter);
    RowsView->setModel(Model);
    RowsView->setFont(FixedFont());
    RowsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    RowsView->setSelectionMode(QAbstractItemView::SingleSelection);
    RowsView->setWordWrap(false);
    // Tab leaves the table for the next control; the arrows move in it.
    RowsView->setTabKeyNavigation(false);
    RowsView->setAlternatingRowColors(true);
    RowsView->verticalHeader()->hide();
    // Every row is one line high: the view need not measure millions of rows.
    RowsView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    RowsView->verticalHeader()->setDefaultSectionSize(QFontMetrics(RowsView->font()).height() + 4);
    RowsView->horizontalHeader()->setStretchLastSection(true);
    // Room for the texts the columns hold: times, offsets up to a terabyte,
    // 16 bytes in hex; the text column takes the rest.
    const int digit = QFontMetrics(RowsView->font()).horizontalAdvance(QLatin1Char('0'));
    // Widths in digits, in the order of TColumn up to HexColumn. The hex column needs 47
    // characters for 16 bytes and 4 for the " ..." after a longer row, 51 in all.
    const int widths[] = {TimeColumnChars(TTimeMode::Relative), 10, 13, 7, 52};
    for (int column = 0; column < 5; ++column)
        RowsView->setColumnWidth(column, widths[column] * digit + 12);
    RowsView->setAccessibleName(QStringLiteral("Chunks"));
    RowsView->horizontalHeader()->setAccessibleName(QStringLiteral("Columns"));
    RowsView->verticalHeader()->setAccessibleName(QStringLiteral("Rows"));
    BytesMemo = new QPlainTextEdit(Splitter);
    BytesMemo->setReadOnly(true);
    BytesMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    BytesMemo->setFont(FixedFont());
    BytesMemo->setUndoRedoEnabled(false);
    BytesMemo->setAccessibleName(QStringLiteral("Bytes of the selected row"));
    Splitter->addWidget(RowsView);
    Splitter->addWidget(BytesMemo);
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 1);
    Splitter->setChildrenCollapsible(false);
    layout->addWidget(Splitter, 1);

    auto* bottom = new QHBoxLayout;
    IndexBar = new QProgressBar(this);
    // Progress comes as a fraction and is multiplied by 1000, so 0.25 sets the bar to 250 and
    // shows 25%.
    IndexBar->setRange(0, 1000);
    IndexBar->setFormat(QStringLiteral("Indexing %p%"));
    IndexBar->setAccessibleName(QStringLiteral("Indexing progress"));
    IndexBar->setMaximumWidth(200);
    StatusLabel = new QLabel(this);
    // Notes and error messages end up here; as plain text, a "<" in them is not taken for markup.
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setAccessibleName(QStringLiteral("Viewer status"));
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bottom->addWidget(IndexBar);
    bottom->addWidget(StatusLabel, 1);
    layout->addLayout(bottom);

    setTabOrder(TimeCombo, GapSpin);
    setTabOrder(GapSpin, GoToEdit);
    setTabOrder(GoToEdit, GoToBtn);
    setTabOrder(GoToBtn, FindEdit);
    setTabOrder(FindEdit, FindKindCombo);
    setTabOrder(FindKindCombo, FindNextBtn);
    setTabOrder(FindNextBtn, FindPrevBtn);
    setTabOrder(FindPrevBtn, RowsView);
    setTabOrder(RowsView, BytesMemo);

    IndexTimer = new QTimer(this);
    // An interval of 0 fires whenever the event loop has nothing else waiting, so the steps follow
    // one another quickly and input still gets its turn between them.
    IndexTimer->setInterval(0);
    FollowTimer = new QTimer(this);
    SearchTimer = new QTimer(this);
    SearchTimer->setInterval(0);

    // Connected only after the controls have their first values, so that filling them runs no
    // handler before StartIndex has made FIndex. RunHandler shows an exception in a message box
    // instead of letting it pass into Qt's event loop.
    connect(TimeCombo, &QComboBox::currentIndexChanged, this,
            [this] { Application().RunHandler([this] { TimeComboChange(TimeCombo); }); });
    connect(GapSpin, &QDoubleSpinBox::valueChanged, this,
            [this] { Application().RunHandler([this] { GapSpinChange(GapSpin); }); });
    BindEvent(GoToBtn, &TButton::Click, this, &TViewerForm::GoToBtnClick);
    BindEvent(GoToEdit, &QLineEdit::returnPressed, this, &TViewerForm::GoToBtnClick);
    BindEvent(FindNextBtn, &TButton::Click, this, &TViewerForm::FindNextBtnClick);
    BindEvent(FindEdit, &QLineEdit::returnPressed, this, &TViewerForm::FindNextBtnClick);
    BindEvent(FindPrevBtn, &TButton::Click, this, &TViewerForm::FindPrevBtnClick);
    BindEvent(IndexTimer, &QTimer::timeout, this, &TViewerForm::IndexTimerTimer);
    BindEvent(FollowTimer, &QTimer::timeout, this, &TViewerForm::FollowTimerTimer);
    BindEvent(SearchTimer, &QTimer::timeout, this, &TViewerForm::SearchTimerTimer);
    // The selection model belongs to the model set above: another setModel call would bring a new
    // one, without this connection.
    connect(RowsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Application().RunHandler([this] { RowsViewSelect(RowsView); }); });

    // The keys of a find and go to; they work from anywhere in the window.
    const auto shortcut = [this](const QKeySequence& keys, const std::function<void()>& run) {
        auto* key = new QShortcut(keys, this);
        // The function is captured by value, since the reference passed in is gone by the time a
        // key is pressed.
        connect(key, &QShortcut::activated, this, [run] { Application().RunHandler(run); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        FindEdit->setFocus(Qt::ShortcutFocusReason);
        FindEdit->selectAll();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), [this] {
        GoToEdit->setFocus(Qt::ShortcutFocusReason);
        GoToEdit->selectAll();
    });
    shortcut(QKeySequence(Qt::Key_F3), [this] { FindNextBtnClick(FindNextBtn); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindPrevBtnClick(FindPrevBtn); });
}

void TViewerForm::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken only while a search runs; otherwise it goes on to the base class like other
    // keys.
    if (event->key() == Qt::Key_Escape && FSearch) {
        Application().RunHandler([this] { EndSearch(QStringLiteral("Search stopped")); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void TViewerForm::StartIndex(int64_t gapMicros)
{
    // The assignment below destroys the old index, so the model must drop it first. The first step
    // is made at once, which gives the table its first rows without waiting for a timer;
    // IndexTimer is needed only if that step did not reach the end.
    Model->SetIndex(nullptr);
    FIndex = std::make_unique<TRecordIndex>(FFileName.toStdString(), gapMicros);
    Model->SetIndex(FIndex.get());
    ApplyStep(FIndex->Step(IndexStepBytes), false);
    if (FIndex->Indexing())
        IndexTimer->start();
}

void TViewerForm::ApplyStep(const TIndexStep& step, bool following)
{
    // The last row stays in view while it was in view before.
    QScrollBar* bar = RowsView->verticalScrollBar();
    // The scroll position and the selection are both read before Apply: new rows raise the bar's
    // maximum, and a reset clears the selection.
    const bool atEnd = bar->value() >= bar->maximum();
    const int selected = SelectedRow();
    Model->Apply(step);
    if (following && step.RowsAfter > step.RowsBefore && atEnd && !step.Reset && step.RowsBefore > 0)
        RowsView->scrollToBottom();
    // After a change of the gap, each step tries to find the row holding the remembered offset. A
    // result of Rows() or more means that it is not indexed yet, so the offset is kept for the
    // next step, and dropped when the indexing ends without it.
    if (FKeepOffset >= 0) {
        const int64_t row = FIndex->RowAtOffset(FKeepOffset);
        if (row < FIndex->Rows()) {
            SelectRow(static_cast<int>(row));
            FKeepOffset = -1;
        } else if (!FIndex->Indexing()) {
            FKeepOffset = -1;
        }
    } else if (step.LastRowChanged && selected == step.RowsBefore - 1) {
        ShowRow(selected);
    }
    ShowStatus();
}

void TViewerForm::ShowStatus()
{
    // One bar serves both jobs. During a search the index steps leave its value alone, or it would
    // jump between two kinds of progress.
    IndexBar->setVisible(FIndex->Indexing() || FSearch);
    if (!FSearch)
        IndexBar->setValue(static_cast<int>(FIndex->Progress() * 1000));
    QString text;
    const int64_t rows = FIndex->Rows();
    if (FIndex->Timed()) {
        // With a gap above 0 chunks are joined, so the rows are called frames.
        text = QStringLiteral("%1 %2").arg(rows).arg(FIndex->Gap() > 0 ? QStringLiteral("frames") : QStringLiteral("chunks"));
        if (FIndex->Segments() > 1)
            text += QStringLiteral(" in %1 recordings").arg(FIndex->Segments());
    } else {
        text = QStringLiteral("%1 lines of 16 bytes").arg(rows);
    }
    text += QStringLiteral(", %1 bytes").arg(FIndex->RecordLength());
    if (!FIndex->Note().empty())
        text += QStringLiteral(". ") + QString::fromStdString(FIndex->Note());
    if (!FMessage.isEmpty())
        text += QStringLiteral(". ") + FMessage;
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
    if (row < 0 || row >= Model->rowCount())
        return;
    const QModelIndex index = Model->index(row, 0);
    // This raises currentRowChanged, and so ShowRow, only when the row differs from the current
    // one. The direct call below covers the other case: a second match in the same row must still
    // move the marked bytes.
    RowsView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    RowsView->scrollTo(index, QAbstractItemView::PositionAtCenter);
    ShowRow(row);
}

void TViewerForm::ShowRow(int row)
{
    if (row < 0 || row >= Model->rowCount()) {
        BytesMemo->clear();
        return;
    }
    const TViewRow shown = FIndex->Row(row);
    // A long row is cut to keep the pane quick: of 100000 bytes, 65536 are shown and the last line
    // tells of 34464 more.
    const int64_t count = std::min(shown.Length, ShownRowBytes);
    const std::string bytes = FIndex->Bytes(shown.Offset, count);
    QString text;
    if (FIndex->Timed()) {
        text = QStringLiteral("Time %1, offset %2, %3 bytes").arg(Model->TimeText(shown)).arg(shown.Offset).arg(shown.Length);
        if (shown.Chunks > 1)
            text += QStringLiteral(" in %1 chunks").arg(shown.Chunks);
        const TViewSegment& segment = FIndex->Segment(shown.Segment);
        text += QStringLiteral("; recording %1, started %2").arg(shown.Segment + 1).arg(
            segment.Start.empty() ? QStringLiteral("at an unknown time") : QString::fromStdString(segment.Start));
        if (!segment.Line.empty())
            text += QStringLiteral(", line %1").arg(QString::fromStdString(segment.Line));
        text += QLatin1Char('\n');
    }
    // Goes by the bytes actually returned, not by count, so a shorter read gives fewer lines. Each
    // line's offset is that of its first byte in the file.
    for (size_t at = 0; at < bytes.size(); at += 16)
        text += PaneLine(shown.Offset + static_cast<int64_t>(at), bytes.substr(at, 16)) + QLatin1Char('\n');
    if (shown.Length > count)
        text += QStringLiteral("... %1 more bytes\n").arg(shown.Length - count);
    BytesMemo->setPlainText(text);

    // A match in this row: its bytes selected in the pane.
    if (FLastMatch >= shown.Offset && FLastMatch < shown.Offset + count) {
        const int64_t at = FLastMatch - shown.Offset;
        // With timing, the pane starts with one line about the row, which moves the byte lines
        // down by one.
        const int header = FIndex->Timed() ? 1 : 0;
        const QTextBlock block = BytesMemo->document()->findBlockByNumber(header + static_cast<int>(at / 16));
        if (block.isValid()) {
            QTextCursor cursor(block);
            // Each byte takes three columns from column 14 on. A match of 2 bytes at 20 in a timed
            // row is in block 2 (1 + 20 / 16), at column 14 + 4 * 3 = 26, and 2 * 3 - 1 = 5
            // characters long, without the space after it. A match running past the end of its
            // line is marked only up to there.
            const int column = 14 + static_cast<int>(at % 16) * 3;
            const int length = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(FLastPattern.size()), 16 - at % 16)) * 3 - 1;
            cursor.setPosition(block.position() + column);
            cursor.setPosition(block.position() + column + length, QTextCursor::KeepAnchor);
            BytesMemo->setTextCursor(cursor);
            BytesMemo->ensureCursorVisible();
        }
    }
}

void TViewerForm::RowsViewSelect(QObject* /*Sender*/)
{
    ShowRow(SelectedRow());
}

void TViewerForm::TimeComboChange(QObject* /*Sender*/)
{
    const TTimeMode modes[] = {TTimeMode::Relative, TTimeMode::Absolute, TTimeMode::Delta};
    // A combo box without a current item reports -1; the clamp keeps the index inside the array.
    const TTimeMode mode = modes[std::clamp(TimeCombo->currentIndex(), 0, 2)];
    Model->SetTimeMode(mode);
    const int digit = QFontMetrics(RowsView->font()).horizontalAdvance(QLatin1Char('0'));
    RowsView->setColumnWidth(TRowsModel::TimeColumn, TimeColumnChars(mode) * digit + 12);
    // The pane's first line holds the time in the chosen form, so it is written again.
    ShowRow(SelectedRow());
}

void TViewerForm::GapSpinChange(QObject* /*Sender*/)
{
    // Milliseconds to whole microseconds, rounded to the nearest: 1.5 becomes 1500. A value that
    // gives the same gap returns below and spares reading everything again.
    const auto gap = static_cast<int64_t>(GapSpin->value() * 1000 + 0.5);
    if (gap == FIndex->Gap())
        return;
    // The same bytes are selected again in the new rows once indexed.
    const int selected = SelectedRow();
    // Taken before StartIndex, which replaces the index the selected row is read from and whose
    // first step may already look for the offset. Row numbers change with the gap, while offsets
    // stay the same.
    FKeepOffset = selected >= 0 ? FIndex->Row(selected).Offset : -1;
    // The reset of the model clears the selection without a currentRowChanged, so the pane would
    // keep the old row's bytes.
    BytesMemo->clear();
    StartIndex(gap);
}

void TViewerForm::IndexTimerTimer(QObject* /*Sender*/)
{
    ApplyStep(FIndex->Step(IndexStepBytes), false);
    if (!FIndex->Indexing())
        IndexTimer->stop();
}

void TViewerForm::FollowTimerTimer(QObject* /*Sender*/)
{
    // While IndexTimer runs, it is already reading towards the end of the file. If more was saved
    // than one step takes in, the timer is started below for the rest.
    if (IndexTimer->isActive())
        return;
    ApplyStep(FIndex->Step(IndexStepBytes), true);
    if (FIndex->Indexing())
        IndexTimer->start();
}

void TViewerForm::GoToBtnClick(QObject* /*Sender*/)
{
    const std::string text = GoToEdit->text().trimmed().toStdString();
    TRecordPoint point;
    if (!ParseRecordPoint(text, point)) {
        FMessage = QStringLiteral("Go to: give seconds (12.5) or @ and an offset (@4096)");
    } else if (!point.IsOffset && !FIndex->Timed()) {
        FMessage = QStringLiteral("Go to: the times are unknown, give @ and an offset");
    } else {
        const int64_t row = point.IsOffset ? FIndex->RowAtOffset(point.Value) : FIndex->RowAtTime(point.Value);
        // Rows() or more means that no row was found. The limit of INT_MAX matches the model,
        // which has no rows beyond it.
        if (row >= FIndex->Rows() || row > INT_MAX) {
            FMessage = QStringLiteral("Go to: no row at %1").arg(QString::fromStdString(text));
        } else {
            FMessage.clear();
            SelectRow(static_cast<int>(row));
            RowsView->setFocus(Qt::OtherFocusReason);
        }
    }
    ShowStatus();
}

bool TViewerForm::Pattern(std::string& pattern)
{
    const QString text = FindEdit->text();
    if (FindKindCombo->currentIndex() == 1) {
        // Text is searched as its UTF-8 bytes, so "é" looks for c3 a9. It is not trimmed: spaces
        // typed at either end belong to the pattern.
        pattern = text.toStdString();
    } else if (!ParseHexBytes(text.toStdString(), pattern)) {
        FMessage = QStringLiteral("Find: give bytes in hexadecimal (0d 0a), or choose Text");
        ShowStatus();
        return false;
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
    if (!Pattern(pattern))
        return;
    // From the last match when it is still the selected row's, else from the
    // selected row (forward: its first byte on; backward: before it).
    const int selected = SelectedRow();
    const TViewRow row = selected >= 0 ? FIndex->Row(selected) : TViewRow{};
    // The last match counts only for the same pattern and while its row is still selected; after a
    // move to another row the search starts from there. The length is taken as at least 1, so that
    // a match at the offset of an empty row still belongs to it.
    const bool fromMatch = FLastMatch >= 0 && pattern == FLastPattern && selected >= 0 && FLastMatch >= row.Offset
                           && FLastMatch < row.Offset + std::max<int64_t>(row.Length, 1);
    int64_t from = 0;
    if (fromMatch)
        from = forward ? FLastMatch + 1 : FLastMatch;
    else if (selected >= 0)
        from = row.Offset;
    else
        from = forward ? 0 : INT64_MAX;
    FLastPattern = pattern;
    FSearchForward = forward;
    // A search still running is replaced here, so pressing the button again starts over with the
    // field's present contents.
    FSearch = std::make_unique<TByteSearch>(FFileName.toStdString(), pattern, from, forward);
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
    case TByteSearch::TState::Going:
        IndexBar->setValue(static_cast<int>(FSearch->Progress() * 1000));
        return;
    case TByteSearch::TState::Found: {
        // Set before SelectRow, because ShowRow reads it to mark the bytes. It is kept even when
        // the row is not indexed yet, so the match is marked if that row is selected later.
        FLastMatch = FSearch->Offset();
        const int64_t row = FIndex->RowAtOffset(FLastMatch);
        if (row < FIndex->Rows() && row <= INT_MAX) {
            SelectRow(static_cast<int>(row));
            EndSearch(QStringLiteral("Found at offset %1").arg(FLastMatch));
        } else {
            EndSearch(QStringLiteral("Found at offset %1, beyond the rows indexed so far").arg(FLastMatch));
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
    // Cleared before ShowStatus, which then hides the bar or gives it back to the indexing. The
    // callers build their message first, so text taken from the search is already copied.
    FSearch.reset();
    IndexBar->setFormat(QStringLiteral("Indexing %p%"));
    FMessage = message;
    ShowStatus();
}
