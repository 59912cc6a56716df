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

namespace ViewerLook {

int TimeColumnChars(TTimeMode mode)
{
    switch (mode) {
    case TTimeMode::Absolute: return 28;
    case TTimeMode::Local: return 27;
    default: return 12;
    }
}

QFont FixedFont(const QFont& font)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font.pixelSize() > 0)
        fixed.setPixelSize(font.pixelSize() + 1);
    else
        fixed.setPointSizeF(font.pointSizeF() + 0.75);
    return fixed;
}

QLabel* NewLabel(const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

QString PaneLine(int64_t offset, const std::string& bytes)
{
    return QStringLiteral("%1  %2  %3").arg(offset, 12).arg(HexText(bytes), -47).arg(PrintableBytes(bytes));
}

}  // namespace ViewerLook

using namespace ViewerLook;

QString GroupedNumber(int64_t value)
{
    // The user's grouping, also where the locale would leave it out.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(static_cast<qlonglong>(value));
}

QString ByteCountText(int64_t bytes)
{
    return GroupedNumber(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

void TViewerForm::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    // Created in tab order. The file: open one, a recent one, the parts.
    auto* file = new QHBoxLayout;
    OpenBtn = new TButton(QStringLiteral("&Open..."), this);
    OpenBtn->setAccessibleName(QStringLiteral("Open a file"));
    RecentBtn = new TButton(QStringLiteral("&Recent"), this);
    RecentBtn->setAccessibleName(QStringLiteral("Recent files"));
    RecentMenu = new QMenu(RecentBtn);
    RecentMenu->setAccessibleName(QStringLiteral("Recent files"));
    RecentBtn->setMenu(RecentMenu);
    PrevPartBtn = new TButton(QStringLiteral("&Earlier part"), this);
    PrevPartBtn->setAccessibleName(QStringLiteral("Earlier part"));
    PrevPartBtn->setAccessibleDescription(QStringLiteral("Show the part of the recording before this one"));
    NextPartBtn = new TButton(QStringLiteral("&Later part"), this);
    NextPartBtn->setAccessibleName(QStringLiteral("Later part"));
    NextPartBtn->setAccessibleDescription(QStringLiteral("Show the part of the recording after this one"));
    PartLabel = new QLabel(this);
    PartLabel->setTextFormat(Qt::PlainText);
    PartLabel->setAccessibleName(QStringLiteral("Part shown"));
    FollowBox = new QCheckBox(QStringLiteral("&Following"), this);
    FollowBox->setAccessibleName(QStringLiteral("Following"));
    FollowBox->setAccessibleDescription(
        QStringLiteral("Keep the last row selected and in view as the recording goes on"));
    file->addWidget(OpenBtn);
    file->addWidget(RecentBtn);
    file->addSpacing(8);
    file->addWidget(PrevPartBtn);
    file->addWidget(NextPartBtn);
    file->addWidget(PartLabel);
    file->addStretch(1);
    file->addWidget(FollowBox);
    layout->addLayout(file);

    auto* top = new QHBoxLayout;
    TimeCombo = new QComboBox(this);
    TimeCombo->addItems({QStringLiteral("Relative (s)"), QStringLiteral("Absolute (UTC)"), QStringLiteral("Delta (s)"),
                         QStringLiteral("Absolute (local)")});
    TimeCombo->setAccessibleName(QStringLiteral("Time shown as"));
    GapSpin = new QDoubleSpinBox(this);
    GapSpin->setRange(0, 1e6);
    GapSpin->setDecimals(3);
    GapSpin->setValue(0);
    // A new gap is taken when the typing is done (Enter, or leaving the field).
    GapSpin->setKeyboardTracking(false);
    GapSpin->setAccessibleName(QStringLiteral("Gap in milliseconds"));
    GapSpin->setAccessibleDescription(
        QStringLiteral("Chunks less than this apart are joined into one frame; 0 shows every chunk"));
    GoToEdit = new QLineEdit(this);
    GoToEdit->setPlaceholderText(QStringLiteral("seconds, 1:30:00, a time, or @offset"));
    GoToEdit->setAccessibleName(QStringLiteral("Go to time or offset"));
    GoToBtn = new TButton(QStringLiteral("Go"), this);
    GoToBtn->setAccessibleName(QStringLiteral("Go"));
    StreamCombo = new QComboBox(this);
    StreamCombo->addItem(QStringLiteral("All"));
    StreamCombo->setAccessibleName(QStringLiteral("Stream shown"));
    StreamCombo->setAccessibleDescription(QStringLiteral("The rows of every stream of the tap recording, or of one"));
    StreamLabel = NewLabel(QStringLiteral("Stream:"), StreamCombo, this);
    TimeLabel = NewLabel(QStringLiteral("&Time:"), TimeCombo, this);
    GapLabel = NewLabel(QStringLiteral("G&ap (ms):"), GapSpin, this);
    top->addWidget(TimeLabel);
    top->addWidget(TimeCombo);
    top->addSpacing(8);
    top->addWidget(GapLabel);
    top->addWidget(GapSpin);
    top->addSpacing(8);
    top->addWidget(NewLabel(QStringLiteral("&Go to:"), GoToEdit, this));
    top->addWidget(GoToEdit, 1);
    top->addWidget(GoToBtn);
    top->addSpacing(8);
    top->addWidget(StreamLabel);
    top->addWidget(StreamCombo);
    StreamLabel->hide();
    StreamCombo->hide();
    layout->addLayout(top);

    auto* find = new QHBoxLayout;
    FindEdit = new QLineEdit(this);
    FindEdit->setPlaceholderText(QStringLiteral("bytes, e.g. 0d 0a"));
    FindEdit->setAccessibleName(QStringLiteral("Find bytes"));
    FindKindCombo = new QComboBox(this);
    FindKindCombo->addItems({QStringLiteral("Hex"), QStringLiteral("Text"), QStringLiteral("Regular expression")});
    FindKindCombo->setAccessibleName(QStringLiteral("Find bytes given as"));
    FindCaseBox = new QCheckBox(QStringLiteral("Match &case"), this);
    FindCaseBox->setChecked(true);
    FindCaseBox->setAccessibleName(QStringLiteral("Match case"));
    FindCaseBox->setAccessibleDescription(QStringLiteral("Text and regular expressions: upper and lower case differ"));
    FindNextBtn = new TButton(QStringLiteral("&Next"), this);
    FindNextBtn->setAccessibleName(QStringLiteral("Find next"));
    FindPrevBtn = new TButton(QStringLiteral("Pre&vious"), this);
    FindPrevBtn->setAccessibleName(QStringLiteral("Find previous"));
    find->addWidget(NewLabel(QStringLiteral("F&ind:"), FindEdit, this));
    find->addWidget(FindEdit, 1);
    find->addWidget(FindKindCombo);
    find->addWidget(FindCaseBox);
    find->addWidget(FindNextBtn);
    find->addWidget(FindPrevBtn);
    layout->addLayout(find);

    Model = new TRowsModel(this);
    CreateFrameControls(layout);
    Splitter = new QSplitter(Qt::Vertical, this);
    RowsView = new QTableView(Splitter);
    RowsView->setModel(Model);
    RowsView->setFont(FixedFont(font()));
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
    // A tap recording's stream first, its turn-around after the delta.
    RowsView->horizontalHeader()->moveSection(TRowsModel::StreamColumn, 0);
    RowsView->horizontalHeader()->moveSection(RowsView->horizontalHeader()->visualIndex(TRowsModel::TurnColumn),
                                              RowsView->horizontalHeader()->visualIndex(TRowsModel::DeltaColumn) + 1);
    RowsView->setAccessibleName(QStringLiteral("Chunks"));
    RowsView->horizontalHeader()->setAccessibleName(QStringLiteral("Columns"));
    RowsView->verticalHeader()->setAccessibleName(QStringLiteral("Rows"));
    // Home and End go to the first and last row, not to the last column.
    RowsView->installEventFilter(this);
    BytesMemo = new QPlainTextEdit(Splitter);
    BytesMemo->setReadOnly(true);
    BytesMemo->setAcceptDrops(false);
    BytesMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    BytesMemo->setFont(FixedFont(font()));
    BytesMemo->setUndoRedoEnabled(false);
    BytesMemo->setAccessibleName(QStringLiteral("Bytes of the selected row"));
    Splitter->addWidget(RowsView);
    Splitter->addWidget(FramesPanel);
    Splitter->addWidget(BytesMemo);
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 2);
    Splitter->setStretchFactor(2, 1);
    Splitter->setChildrenCollapsible(false);
    layout->addWidget(Splitter, 1);

    // Paging through a row longer than the pane shows at once.
    auto* pages = new QHBoxLayout;
    BytePageLabel = new QLabel(this);
    BytePageLabel->setTextFormat(Qt::PlainText);
    BytePageLabel->setAccessibleName(QStringLiteral("Bytes shown"));
    PrevBytesBtn = new TButton(QStringLiteral("Earlier &bytes"), this);
    PrevBytesBtn->setAccessibleName(QStringLiteral("Earlier bytes of the row"));
    NextBytesBtn = new TButton(QStringLiteral("Later byte&s"), this);
    NextBytesBtn->setAccessibleName(QStringLiteral("Later bytes of the row"));
    pages->addWidget(BytePageLabel, 1);
    pages->addWidget(PrevBytesBtn);
    pages->addWidget(NextBytesBtn);
    BytePageBar = new QWidget(this);
    pages->setContentsMargins(0, 0, 0, 0);
    BytePageBar->setLayout(pages);
    BytePageBar->hide();
    layout->addWidget(BytePageBar);

    auto* bottom = new QHBoxLayout;
    IndexBar = new QProgressBar(this);
    IndexBar->setRange(0, 1000);
    IndexBar->setFormat(QStringLiteral("Indexing %p%"));
    IndexBar->setAccessibleName(QStringLiteral("Indexing progress"));
    IndexBar->setMaximumWidth(200);
    StatusLabel = new QLabel(this);
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setAccessibleName(QStringLiteral("Viewer status"));
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long status wraps rather than widening the window.
    StatusLabel->setWordWrap(true);
    StatusLabel->setMinimumWidth(1);
    bottom->addWidget(IndexBar);
    bottom->addWidget(StatusLabel, 1);
    layout->addLayout(bottom);

    SetColumnWidths();

    setTabOrder(OpenBtn, RecentBtn);
    setTabOrder(RecentBtn, PrevPartBtn);
    setTabOrder(PrevPartBtn, NextPartBtn);
    setTabOrder(NextPartBtn, FollowBox);
    setTabOrder(FollowBox, TimeCombo);
    setTabOrder(TimeCombo, GapSpin);
    setTabOrder(GapSpin, GoToEdit);
    setTabOrder(GoToEdit, GoToBtn);
    setTabOrder(GoToBtn, StreamCombo);
    setTabOrder(StreamCombo, FindEdit);
    setTabOrder(FindEdit, FindKindCombo);
    setTabOrder(FindKindCombo, FindCaseBox);
    setTabOrder(FindCaseBox, FindNextBtn);
    setTabOrder(FindNextBtn, FindPrevBtn);
    setTabOrder(FindPrevBtn, FrameCombo);
    setTabOrder(FrameCombo, CheckCombo);
    setTabOrder(CheckCombo, DecodeCombo);
    setTabOrder(DecodeCombo, RowsView);
    setTabOrder(RowsView, NextBadBtn);
    setTabOrder(NextBadBtn, FramesView);
    setTabOrder(FramesView, BytesMemo);
    setTabOrder(BytesMemo, PrevBytesBtn);
    setTabOrder(PrevBytesBtn, NextBytesBtn);

    IndexTimer = new QTimer(this);
    IndexTimer->setInterval(0);
    FollowTimer = new QTimer(this);
    SearchTimer = new QTimer(this);
    SearchTimer->setInterval(0);

    BindEvent(OpenBtn, &TButton::Click, this, &TViewerForm::OpenBtnClick);
    BindEvent(PrevPartBtn, &TButton::Click, this, &TViewerForm::PrevPartBtnClick);
    BindEvent(NextPartBtn, &TButton::Click, this, &TViewerForm::NextPartBtnClick);
    BindEvent(FollowBox, &QCheckBox::clicked, this, &TViewerForm::FollowBoxClick);
    BindEvent(PrevBytesBtn, &TButton::Click, this, &TViewerForm::PrevBytesBtnClick);
    BindEvent(NextBytesBtn, &TButton::Click, this, &TViewerForm::NextBytesBtnClick);
    connect(TimeCombo, &QComboBox::currentIndexChanged, this,
            [this] { Application().RunHandler([this] { TimeComboChange(TimeCombo); }); });
    connect(StreamCombo, &QComboBox::currentIndexChanged, this,
            [this] { Application().RunHandler([this] { StreamComboChange(StreamCombo); }); });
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
    connect(RowsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Application().RunHandler([this] { RowsViewSelect(RowsView); }); });
    // A scroll by the user away from the end leaves following.
    connect(RowsView->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        QScrollBar* bar = RowsView->verticalScrollBar();
        if (FFollowing && bar->sliderPosition() < bar->maximum()) SetFollowing(false);
    });

    // The keys of a find and go to; they work from anywhere in the window.
    const auto shortcut = [this](const QKeySequence& keys, const std::function<void()>& run) {
        auto* key = new QShortcut(keys, this);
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
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenBtnClick(OpenBtn); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
}

void TViewerForm::SetColumnWidths()
{
    // Room for the texts the columns hold: the time as the mode shows it,
    // offsets and lengths of this file, 16 bytes in hex and as text.
    const QFontMetrics metrics(RowsView->font());
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    const int pad = 10;
    const int offsetChars =
        std::max(6, static_cast<int>(QString::number(FIndex ? FIndex->RecordLength() : 0).size()) + 1);
    RowsView->setColumnWidth(TRowsModel::TimeColumn, TimeColumnChars(Model->TimeMode()) * digit + pad);
    RowsView->setColumnWidth(TRowsModel::DeltaColumn, 10 * digit + pad);
    RowsView->setColumnWidth(TRowsModel::OffsetColumn, offsetChars * digit + pad);
    RowsView->setColumnWidth(TRowsModel::LengthColumn, offsetChars * digit + pad);
    RowsView->setColumnWidth(TRowsModel::HexColumn, 51 * digit + pad);
    RowsView->setColumnWidth(TRowsModel::TextColumn, 16 * digit + pad);
    size_t streamChars = 6;
    if (FIndex)
        for (const std::string& name : FIndex->Streams()) streamChars = std::max(streamChars, name.size());
    RowsView->setColumnWidth(TRowsModel::StreamColumn, static_cast<int>(streamChars + 1) * digit + pad);
    RowsView->setColumnWidth(TRowsModel::TurnColumn, 10 * digit + pad);
    const bool tap = FIndex && FIndex->Tap();
    RowsView->setColumnHidden(TRowsModel::StreamColumn, !tap);
    RowsView->setColumnHidden(TRowsModel::TurnColumn, !tap || !FIndex->OnlyStream().empty());
    // Delta mode shows the delta in the time column: no second copy. A file
    // without times has neither column.
    const bool timed = !FIndex || FIndex->Timed();
    RowsView->setColumnHidden(TRowsModel::TimeColumn, !timed);
    RowsView->setColumnHidden(TRowsModel::DeltaColumn, !timed || Model->TimeMode() == TTimeMode::Delta);
}

void TViewerForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A larger font (or scale) for the window: the table and the pane too.
    if (event->type() == QEvent::FontChange && RowsView) {
        RowsView->setFont(FixedFont(font()));
        BytesMemo->setFont(FixedFont(font()));
        RowsView->verticalHeader()->setDefaultSectionSize(QFontMetrics(RowsView->font()).height() + 4);
        FramesView->setFont(FixedFont(font()));
        FramesView->verticalHeader()->setDefaultSectionSize(QFontMetrics(FramesView->font()).height() + 4);
        SetColumnWidths();
        SetFrameColumnWidths();
    }
}
