#include "viewer/ViewerForm.h"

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

// Characters of the time column: "2026-12-16T06:30:00.123456Z" or seconds.
int TimeColumnChars(TTimeMode mode)
{
    switch (mode) {
    case TTimeMode::Absolute:
        return 28;
    case TTimeMode::Local:
        return 27;
    default:
        return 12;
    }
}

// How much of the record file one tick of a search looks through.
constexpr int64_t SearchStepBytes = 8 << 20;

// The table's and the byte pane's font: fixed pitch, a pixel larger than
// `font` (the window's).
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

// One line of the byte pane: offset, 16 bytes in hex, the same as text.
QString PaneLine(int64_t offset, const std::string& bytes)
{
    return QStringLiteral("%1  %2  %3")
        .arg(offset, 12)
        .arg(HexText(bytes), -47)
        .arg(PrintableBytes(bytes));
}

} // namespace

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
    if (owner)
        owner->window()->installEventFilter(this);
    OpenFile(fileName);
    FollowTimer->start(FollowIntervalMs);
}

TViewerForm::~TViewerForm()
{
    // The model must not outlive the index it reads.
    Model->SetIndex(nullptr);
}

QSize TViewerForm::DefaultSize() const
{
    // Every column whole, the text column's 16 characters included.
    int width = 0;
    for (int column = 0; column < TRowsModel::ColumnCount; ++column)
        if (!RowsView->isColumnHidden(column))
            width += RowsView->columnWidth(column);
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
    if (FSearch)
        EndSearch(QString());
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
    ShowParts();
    try {
        AddRecentFile(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()).toStdString());
    } catch (const std::exception& error) {
        FMessage = QStringLiteral("Recent files not kept: ") + QString::fromStdString(error.what());
        ShowStatus();
    }
    FillRecentMenu();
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
    GapSpin->setAccessibleDescription(QStringLiteral("Chunks less than this apart are joined into one frame; 0 shows every chunk"));
    GoToEdit = new QLineEdit(this);
    GoToEdit->setPlaceholderText(QStringLiteral("seconds, 1:30:00, a time, or @offset"));
    GoToEdit->setAccessibleName(QStringLiteral("Go to time or offset"));
    GoToBtn = new TButton(QStringLiteral("Go"), this);
    GoToBtn->setAccessibleName(QStringLiteral("Go"));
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
    Splitter->addWidget(BytesMemo);
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 1);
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
    setTabOrder(GoToBtn, FindEdit);
    setTabOrder(FindEdit, FindKindCombo);
    setTabOrder(FindKindCombo, FindCaseBox);
    setTabOrder(FindCaseBox, FindNextBtn);
    setTabOrder(FindNextBtn, FindPrevBtn);
    setTabOrder(FindPrevBtn, RowsView);
    setTabOrder(RowsView, BytesMemo);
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
        if (FFollowing && bar->sliderPosition() < bar->maximum())
            SetFollowing(false);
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
    const int offsetChars = std::max(6, static_cast<int>(QString::number(FIndex ? FIndex->RecordLength() : 0).size()) + 1);
    RowsView->setColumnWidth(TRowsModel::TimeColumn, TimeColumnChars(Model->TimeMode()) * digit + pad);
    RowsView->setColumnWidth(TRowsModel::DeltaColumn, 10 * digit + pad);
    RowsView->setColumnWidth(TRowsModel::OffsetColumn, offsetChars * digit + pad);
    RowsView->setColumnWidth(TRowsModel::LengthColumn, offsetChars * digit + pad);
    RowsView->setColumnWidth(TRowsModel::HexColumn, 51 * digit + pad);
    RowsView->setColumnWidth(TRowsModel::TextColumn, 16 * digit + pad);
    // Delta mode shows the delta in the time column: no second copy. A file
    // without times has neither column.
    const bool timed = !FIndex || FIndex->Timed();
    RowsView->setColumnHidden(TRowsModel::TimeColumn, !timed);
    RowsView->setColumnHidden(TRowsModel::DeltaColumn, !timed || Model->TimeMode() == TTimeMode::Delta);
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

void TViewerForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A larger font (or scale) for the window: the table and the pane too.
    if (event->type() == QEvent::FontChange && RowsView) {
        RowsView->setFont(FixedFont(font()));
        BytesMemo->setFont(FixedFont(font()));
        RowsView->verticalHeader()->setDefaultSectionSize(QFontMetrics(RowsView->font()).height() + 4);
        SetColumnWidths();
    }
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

void TViewerForm::PlaceWindow()
{
    QScreen* screen = parentWidget() ? parentWidget()->window()->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // The frame the window system adds (as far as it tells before the
    // window is first on the screen).
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = avail.size().shrunkBy(frame);
    const QSize least = minimumSizeHint().boundedTo(room);
    // Whole on the screen: inside its free area, at least as small as it.
    const auto clamped = [&](QRect rect) {
        rect.setSize(rect.size().boundedTo(room).expandedTo(least));
        rect.moveLeft(std::clamp(rect.left(), avail.left() + frame.left(), avail.right() - frame.right() - rect.width() + 1));
        rect.moveTop(std::clamp(rect.top(), avail.top() + frame.top(), avail.bottom() - frame.bottom() - rect.height() + 1));
        return rect;
    };

    TViewerOptions options;
    LoadViewerOptions(options);
    if (options.HasPlace()) {
        setGeometry(clamped(QRect(options.Left, options.Top, options.Width, options.Height)));
        return;
    }
    const QSize size = DefaultSize().boundedTo(room).expandedTo(least);
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible()) {
        setGeometry(clamped(QRect(avail.center() - QPoint(size.width() / 2, size.height() / 2), size)));
        return;
    }
    // Beside the owner, not over its controls: on the side with the most
    // room (made smaller to fit there when it must); over it only when no
    // side holds even the smallest viewer, and then as little as can be.
    const QRect busy = owner->frameGeometry().adjusted(-4, -4, 4, 4);
    const QRect sides[] = {
        QRect(QPoint(busy.right() + 1, avail.top()), avail.bottomRight()),
        QRect(avail.topLeft(), QPoint(busy.left() - 1, avail.bottom())),
        QRect(QPoint(avail.left(), busy.bottom() + 1), avail.bottomRight()),
        QRect(avail.topLeft(), QPoint(avail.right(), busy.top() - 1)),
    };
    QRect best;
    for (const QRect& side : sides) {
        const QRect inner = side.marginsRemoved(frame);
        if (inner.width() < least.width() || inner.height() < least.height())
            continue;
        QRect rect(inner.topLeft(), size.boundedTo(inner.size()));
        // Level with the owner where it fits.
        if (side.height() == avail.height())
            rect.moveTop(std::clamp(owner->geometry().top(), inner.top(), inner.bottom() - rect.height() + 1));
        else
            rect.moveLeft(std::clamp(owner->geometry().left(), inner.left(), inner.right() - rect.width() + 1));
        const auto area = [](const QRect& r) { return static_cast<int64_t>(r.width()) * r.height(); };
        if (best.isNull() || area(rect) > area(best))
            best = rect;
    }
    if (best.isNull()) {
        int64_t leastOverlap = -1;
        for (const QRect& side : sides) {
            const QRect rect = clamped(QRect(side.topLeft() + QPoint(frame.left(), frame.top()), size));
            const QRect overlap = rect.marginsAdded(frame).intersected(busy);
            const int64_t area = overlap.isEmpty() ? 0 : static_cast<int64_t>(overlap.width()) * overlap.height();
            if (leastOverlap < 0 || area < leastOverlap) {
                leastOverlap = area;
                best = rect;
            }
        }
    }
    setGeometry(best);
}

void TViewerForm::SavePlace()
{
    if (!isVisible() || isMinimized())
        return;
    TViewerOptions options;
    LoadViewerOptions(options);
    const QRect place = isMaximized() ? normalGeometry() : geometry();
    options.Left = place.left();
    options.Top = place.top();
    options.Width = place.width();
    options.Height = place.height();
    try {
        SaveViewerPlace(options);
    } catch (const std::exception&) {
        // The window closes: there is no one left to tell, and the next one
        // opens at its default place.
    }
}

void TViewerForm::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void TViewerForm::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString fileName = QDir::toNativeSeparators(urls.front().toLocalFile());
    Application().RunHandler([this, fileName] {
        if (QFileInfo(fileName).isFile()) {
            OpenFile(fileName);
        } else {
            FMessage = QStringLiteral("Not a file: ") + fileName;
            ShowStatus();
        }
    });
}

void TViewerForm::OpenBtnClick(QObject* /*Sender*/)
{
    if (OpenFileDlg.Execute())
        OpenFile(OpenFileDlg.FileName);
}

void TViewerForm::FillRecentMenu()
{
    RecentMenu->clear();
    TViewerOptions options;
    LoadViewerOptions(options);
    for (const std::string& name : options.Recent) {
        const QString fileName = QString::fromStdString(name);
        QAction* action = RecentMenu->addAction(fileName);
        connect(action, &QAction::triggered, this, [this, fileName] {
            Application().RunHandler([this, fileName] {
                if (QFileInfo(fileName).isFile()) {
                    OpenFile(fileName);
                } else {
                    FMessage = QStringLiteral("The file is gone: ") + fileName;
                    ShowStatus();
                }
            });
        });
    }
    RecentBtn->setEnabled(!RecentMenu->isEmpty());
}

void TViewerForm::ShowParts()
{
    FParts = RecordingParts(FFileName);
    const int at = PartIndex();
    const bool parts = FParts.size() > 1;
    PrevPartBtn->setVisible(parts);
    NextPartBtn->setVisible(parts);
    PartLabel->setVisible(parts);
    PrevPartBtn->setEnabled(at > 0);
    NextPartBtn->setEnabled(at >= 0 && at + 1 < FParts.size());
    PartLabel->setText(QStringLiteral("Part %1 of %2").arg(at + 1).arg(FParts.size()));
}

void TViewerForm::PrevPartBtnClick(QObject* /*Sender*/)
{
    const int at = PartIndex();
    if (at > 0)
        OpenFile(FParts[at - 1]);
}

void TViewerForm::NextPartBtnClick(QObject* /*Sender*/)
{
    const int at = PartIndex();
    if (at >= 0 && at + 1 < FParts.size())
        OpenFile(FParts[at + 1]);
}

void TViewerForm::FollowBoxClick(QObject* /*Sender*/)
{
    SetFollowing(FollowBox->isChecked());
}

void TViewerForm::SetFollowing(bool following)
{
    FFollowing = following;
    if (following)
        FPartsWhenFollowed = RecordingParts(FFileName);
    FollowBox->setChecked(following);
    if (following)
        GoToEnd();
    ShowStatus();
}

void TViewerForm::GoToEnd()
{
    const int rows = Model->rowCount();
    if (rows == 0)
        return;
    FSelecting = true;
    const QModelIndex index = Model->index(rows - 1, 0);
    const int column = RowsView->horizontalScrollBar()->value();
    if (SelectedRow() != rows - 1) {
        // The pane follows through RowsViewSelect.
        FByteStart = 0;
        RowsView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    RowsView->scrollToBottom();
    RowsView->horizontalScrollBar()->setValue(column);
    FSelecting = false;
}

void TViewerForm::FollowNewPart()
{
    // The recorder went on in a new part since following began: the newest
    // part is the one being written (following the end of an old part of a
    // finished recording stays there).
    const QStringList parts = RecordingParts(FFileName);
    for (const QString& part : parts) {
        if (!FPartsWhenFollowed.contains(part)) {
            if (parts.last() != FFileName)
                OpenFile(parts.last());
            SetFollowing(true);
            return;
        }
    }
    if (parts != FParts)
        ShowParts();
}

void TViewerForm::StartIndex(int64_t gapMicros)
{
    Model->SetIndex(nullptr);
    FIndex = std::make_unique<TRecordIndex>(FFileName.toStdString(), gapMicros);
    Model->SetIndex(FIndex.get());
    ApplyStep(FIndex->Step(IndexStepBytes), false);
    ShowTimeControls();
    if (FIndex->Indexing())
        IndexTimer->start();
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
    if (timed != FIndex->Timed() || step.Reset)
        ShowTimeControls();
    if (following && step.RowsAfter > step.RowsBefore && atEnd && !step.Reset && step.RowsBefore > 0)
        RowsView->scrollToBottom();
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
    if (FFollowing && (step.RowsAfter != step.RowsBefore || step.Reset || step.LastRowChanged))
        GoToEnd();
    ShowStatus();
}

void TViewerForm::ShowStatus()
{
    if (!FIndex)
        return;
    IndexBar->setVisible(FIndex->Indexing() || FSearch);
    if (!FSearch)
        IndexBar->setValue(static_cast<int>(FIndex->Progress() * 1000));
    const QString rows = GroupedNumber(FIndex->Rows());
    const bool one = FIndex->Rows() == 1;
    QString text;
    if (FIndex->Timed()) {
        text = rows + (FIndex->Gap() > 0 ? (one ? QStringLiteral(" frame") : QStringLiteral(" frames"))
                                         : (one ? QStringLiteral(" chunk") : QStringLiteral(" chunks")));
        if (FIndex->Segments() > 1)
            text += QStringLiteral(" in %1 recordings").arg(GroupedNumber(FIndex->Segments()));
    } else {
        text = rows + (one ? QStringLiteral(" line of 16 bytes") : QStringLiteral(" lines of 16 bytes"));
    }
    text += QStringLiteral(", ") + ByteCountText(FIndex->RecordLength());
    if (FFollowing)
        text += QStringLiteral(", following");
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
    if (FLastMatch >= shown.Offset && FLastMatch < shown.Offset + shown.Length)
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
    FByteStart = std::clamp<int64_t>(FByteStart, 0, std::max<int64_t>(0, (shown.Length - 1) / ShownRowBytes * ShownRowBytes));
    const int64_t first = shown.Offset + FByteStart;
    const int64_t count = std::min(shown.Length - FByteStart, ShownRowBytes);
    const std::string bytes = FIndex->Bytes(first, std::max<int64_t>(count, 0));
    QString text;
    int header = 0;
    if (FIndex->Timed()) {
        text = QStringLiteral("Time %1, offset %2, %3").arg(Model->TimeText(shown)).arg(shown.Offset).arg(ByteCountText(shown.Length));
        if (shown.Chunks > 1)
            text += QStringLiteral(" in %1 chunks").arg(GroupedNumber(shown.Chunks));
        const TViewSegment& segment = FIndex->Segment(shown.Segment);
        text += QStringLiteral("; recording %1, started %2").arg(shown.Segment + 1).arg(
            segment.Start.empty() ? QStringLiteral("at an unknown time") : QString::fromStdString(segment.Start));
        if (!segment.Line.empty())
            text += QStringLiteral(", line %1").arg(QString::fromStdString(segment.Line));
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
    if (FLastMatch >= 0 && FLastMatch < first + count && matchEnd > first) {
        const int64_t from = std::max(FLastMatch, first) - first;
        const int64_t to = std::min(matchEnd, first + count) - first;  // past the last byte
        QTextCharFormat mark;
        mark.setBackground(BytesMemo->palette().highlight());
        mark.setForeground(BytesMemo->palette().highlightedText());
        bool cursorSet = false;
        for (int64_t line = from / 16; line * 16 < to; ++line) {
            const QTextBlock block = BytesMemo->document()->findBlockByNumber(header + static_cast<int>(line));
            if (!block.isValid())
                break;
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
        if (FFollowing && SelectedRow() != Model->rowCount() - 1)
            SetFollowing(false);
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
    SetColumnWidths();
    ShowRow(SelectedRow());
}

void TViewerForm::GapSpinChange(QObject* /*Sender*/)
{
    const auto gap = static_cast<int64_t>(GapSpin->value() * 1000 + 0.5);
    if (gap == FIndex->Gap())
        return;
    // The same bytes are selected again in the new rows once indexed.
    const int selected = SelectedRow();
    FKeepOffset = selected >= 0 ? FIndex->Row(selected).Offset : -1;
    BytesMemo->clear();
    StartIndex(gap);
}

void TViewerForm::IndexTimerTimer(QObject* /*Sender*/)
{
    ApplyStep(FIndex->Step(IndexStepBytes), false);
    if (!FIndex->Indexing()) {
        IndexTimer->stop();
        SetColumnWidths();
    }
}

void TViewerForm::FollowTimerTimer(QObject* /*Sender*/)
{
    if (IndexTimer->isActive())
        return;
    ApplyStep(FIndex->Step(IndexStepBytes), true);
    if (FIndex->Indexing())
        IndexTimer->start();
    // Now and then: has the recording gone on in a new part?
    if (++FFollowTicks % PartLookTicks == 0) {
        if (FFollowing)
            FollowNewPart();
        else if (RecordingParts(FFileName) != FParts)
            ShowParts();
    }
}

namespace {

// "1:30:00", "90:00", "1:30:00.5": hours, minutes and seconds as a clock
// shows them, as microseconds; false when `text` is not such a time.
bool ParseClockTime(const QString& text, int64_t& micros)
{
    static const QRegularExpression clock(QStringLiteral("^(?:(\\d+):)?(\\d+):(\\d{1,2})(?:[.,](\\d{1,6}))?$"));
    const QRegularExpressionMatch match = clock.match(text);
    if (!match.hasMatch())
        return false;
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
    if (text.endsWith(QLatin1Char('Z')))
        return ParseUtcMicros(text.toStdString(), unixMicros);
    static const QRegularExpression local(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})[ T](\\d{2}:\\d{2}:\\d{2})(?:[.,](\\d{1,6}))?$"));
    const QRegularExpressionMatch match = local.match(text);
    if (!match.hasMatch())
        return false;
    const QDateTime moment = QDateTime::fromString(match.captured(1) + QLatin1Char('T') + match.captured(2), Qt::ISODate);
    if (!moment.isValid())
        return false;
    unixMicros = moment.toMSecsSinceEpoch() * 1000 + match.captured(3).leftJustified(6, QLatin1Char('0')).toLongLong();
    return true;
}

} // namespace

int64_t TViewerForm::RowAtWallClock(int64_t unixMicros)
{
    // The recording (segment) under way at that moment: the last one that
    // began at or before it; then the first of its rows at or after it.
    int64_t segment = -1;
    for (int64_t i = 0; i < FIndex->Segments(); ++i)
        if (FIndex->Segment(i).StartKnown && FIndex->Segment(i).StartMicros <= unixMicros)
            segment = i;
    if (segment < 0)
        return 0;
    const TViewSegment& start = FIndex->Segment(segment);
    int64_t low = FIndex->RowAtOffset(start.Offset);
    int64_t high = segment + 1 < FIndex->Segments() ? FIndex->RowAtOffset(FIndex->Segment(segment + 1).Offset)
                                                     : FIndex->Rows();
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
            row = FIndex->RowAtOffset(point.Value);
        else if (FIndex->Timed())
            row = FIndex->RowAtTime(point.Value);
    } else if (ParseClockTime(given, micros)) {
        timeGiven = true;
        if (FIndex->Timed())
            row = FIndex->RowAtTime(micros);
    } else if (ParseWallClock(given, micros)) {
        timeGiven = true;
        if (FIndex->Timed())
            row = RowAtWallClock(micros);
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
        if (FFollowing && row != FIndex->Rows() - 1)
            SetFollowing(false);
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
    if (!Pattern(pattern))
        return;
    // From the last match when it is still the selected row's, else from the
    // selected row (forward: its first byte on; backward: before it).
    const int selected = SelectedRow();
    const TViewRow row = selected >= 0 ? FIndex->Row(selected) : TViewRow{};
    // The same search again: the same text, kind and case.
    pattern.insert(0, std::string{static_cast<char>('0' + FindKindCombo->currentIndex()), FindCaseBox->isChecked() ? 'c' : 'i'});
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
    pattern.erase(0, 2);
    FSearchForward = forward;
    const int kind = FindKindCombo->currentIndex();
    const bool matchCase = FindCaseBox->isChecked();
    if (kind == 0 || (kind == 1 && matchCase)) {
        FSearch = NewByteSearch(FFileName.toStdString(), pattern, from, forward);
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
        FSearch = NewPatternSearch(FFileName.toStdString(), expression, from, forward);
    }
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
        FLastMatch = FSearch->Offset();
        FLastMatchLength = FSearch->Length();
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
    FSearch.reset();
    IndexBar->setFormat(QStringLiteral("Indexing %p%"));
    FMessage = message;
    ShowStatus();
}
