// The viewer's frames: the framing rule, check and decoding chosen in the
// window's fourth row of controls, the frame table under the chunks, and the
// way from one bad frame to the next. The framing steps on a timer of its
// own, as the chunks' index does, so a recording of any size is framed
// without holding the window up.

#include "viewer/ViewerForm.h"
#include "viewer/ViewerLook.h"

#include "recordings/TapFramingIndex.h"
#include "widgets/Application.h"

#include <QHeaderView>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>

using namespace ViewerLook;

namespace {

const char* const FrameRules[] = {"None", "gap:3.5c", "gap:2", "delim:0a", "delim:0d0a", "len:8", "slip", "cobs"};
const char* const FrameChecks[] = {"None", "crc16-modbus", "crc16-ccitt-false", "crc16-x25", "crc8-smbus", "sum8"};

}  // namespace

void TViewerForm::CreateFrameControls(QBoxLayout* layout)
{
    auto* frames = new QHBoxLayout;
    FrameCombo = new QComboBox(this);
    FrameCombo->setEditable(true);
    FrameCombo->setInsertPolicy(QComboBox::NoInsert);
    for (const char* rule : FrameRules) FrameCombo->addItem(QString::fromLatin1(rule));
    FrameCombo->setAccessibleName(QStringLiteral("Frames by"));
    FrameCombo->setAccessibleDescription(
        QStringLiteral("None, or a rule as the dump takes it: gap:3.5c, gap:MS, delim:HEX, len:N, slip, cobs"));
    FrameCombo->setMinimumContentsLength(10);
    FrameCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CheckCombo = new QComboBox(this);
    for (const char* check : FrameChecks) CheckCombo->addItem(QString::fromLatin1(check));
    CheckCombo->setAccessibleName(QStringLiteral("Check of each frame"));
    CheckCombo->setMinimumContentsLength(12);
    CheckCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DecodeCombo = new QComboBox(this);
    DecodeCombo->addItems({QStringLiteral("None"), QStringLiteral("modbus-rtu")});
    DecodeCombo->setAccessibleName(QStringLiteral("Decode frames as"));
    NextBadBtn = new TButton(QStringLiteral("Ne&xt bad frame"), this);
    NextBadBtn->setAccessibleName(QStringLiteral("Next bad frame"));
    NextBadBtn->setAccessibleDescription(
        QStringLiteral("Select the next frame whose check fails or that breaks its rule (F4)"));
    FrameLabel = NewLabel(QStringLiteral("Fra&mes:"), FrameCombo, this);
    CheckLabel = NewLabel(QStringLiteral("Chec&k:"), CheckCombo, this);
    DecodeLabel = NewLabel(QStringLiteral("&Decode:"), DecodeCombo, this);
    frames->addWidget(FrameLabel);
    frames->addWidget(FrameCombo);
    frames->addSpacing(8);
    frames->addWidget(CheckLabel);
    frames->addWidget(CheckCombo);
    frames->addSpacing(8);
    frames->addWidget(DecodeLabel);
    frames->addWidget(DecodeCombo);
    frames->addStretch(1);
    layout->addLayout(frames);

    FramesModel = new TFramesModel(Model, this);
    // The frames panel: what the framing found, the way to the next bad
    // frame, and the frames.
    FramesPanel = new QWidget(this);
    FramesPanel->setAccessibleName(QStringLiteral("Frames panel"));
    auto* panel = new QVBoxLayout(FramesPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(4);
    auto* bar = new QHBoxLayout;
    FramesLabel = new QLabel(FramesPanel);
    FramesLabel->setTextFormat(Qt::PlainText);
    FramesLabel->setAccessibleName(QStringLiteral("Frames found"));
    FramesLabel->setWordWrap(true);
    FramesLabel->setMinimumWidth(1);
    NextBadBtn->setParent(FramesPanel);
    bar->addWidget(FramesLabel, 1);
    bar->addWidget(NextBadBtn);
    panel->addLayout(bar);
    FramesView = new QTableView(FramesPanel);
    panel->addWidget(FramesView, 1);
    FramesView->setModel(FramesModel);
    FramesView->setFont(FixedFont(font()));
    FramesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FramesView->setSelectionMode(QAbstractItemView::SingleSelection);
    FramesView->setWordWrap(false);
    FramesView->setTabKeyNavigation(false);
    FramesView->verticalHeader()->hide();
    FramesView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FramesView->verticalHeader()->setDefaultSectionSize(QFontMetrics(FramesView->font()).height() + 4);
    FramesView->horizontalHeader()->setStretchLastSection(true);
    // A tap recording's stream after the number, its turn-around after the time.
    QHeaderView* header = FramesView->horizontalHeader();
    header->moveSection(TFramesModel::StreamColumn, header->visualIndex(TFramesModel::NumberColumn) + 1);
    header->moveSection(header->visualIndex(TFramesModel::TurnColumn),
                        header->visualIndex(TFramesModel::TimeColumn) + 1);
    FramesView->setAccessibleName(QStringLiteral("Frames"));
    FramesPanel->hide();

    FramesTimer = new QTimer(this);
    FramesTimer->setInterval(0);
    BindEvent(FramesTimer, &QTimer::timeout, this, &TViewerForm::FramesTimerTimer);
    BindEvent(NextBadBtn, &TButton::Click, this, &TViewerForm::NextBadBtnClick);
    const auto changed = [this] { Application().RunHandler([this] { FramingChange(FrameCombo); }); };
    connect(FrameCombo, &QComboBox::currentIndexChanged, this, changed);
    connect(FrameCombo->lineEdit(), &QLineEdit::returnPressed, this, changed);
    connect(CheckCombo, &QComboBox::currentIndexChanged, this, changed);
    connect(DecodeCombo, &QComboBox::currentIndexChanged, this, changed);
    connect(FramesView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { Application().RunHandler([this] { FramesViewSelect(FramesView); }); });
    auto* key = new QShortcut(QKeySequence(Qt::Key_F4), this);
    connect(key, &QShortcut::activated, this,
            [this] { Application().RunHandler([this] { NextBadBtnClick(NextBadBtn); }); });
    NextBadBtn->setEnabled(false);
}

void TViewerForm::SetFrameColumnWidths()
{
    const QFontMetrics metrics(FramesView->font());
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    const int pad = 10;
    const int offsetChars =
        std::max(6, static_cast<int>(QString::number(FIndex ? FIndex->RecordLength() : 0).size()) + 1);
    FramesView->setColumnWidth(TFramesModel::NumberColumn, (offsetChars + 2) * digit + pad);
    FramesView->setColumnWidth(TFramesModel::TimeColumn, RowsView->columnWidth(TRowsModel::TimeColumn));
    FramesView->setColumnWidth(TFramesModel::OffsetColumn, offsetChars * digit + pad);
    FramesView->setColumnWidth(TFramesModel::LengthColumn, 7 * digit + pad);
    FramesView->setColumnWidth(TFramesModel::CheckColumn, 36 * digit + pad);
    FramesView->setColumnHidden(TFramesModel::CheckColumn, CheckCombo->currentIndex() == 0);
    FramesView->setColumnWidth(TFramesModel::StreamColumn, RowsView->columnWidth(TRowsModel::StreamColumn));
    FramesView->setColumnWidth(TFramesModel::TurnColumn, 10 * digit + pad);
    const bool tap = !FTapName.empty();
    FramesView->setColumnHidden(TFramesModel::StreamColumn, !tap);
    FramesView->setColumnHidden(TFramesModel::TurnColumn, !tap);
}

void TViewerForm::FramingChange(QObject* /*Sender*/)
{
    StartFraming();
}

void TViewerForm::StartFraming()
{
    FramesTimer->stop();
    FramesModel->SetIndex(nullptr);
    FFraming.reset();
    FFramingError.clear();
    const QString rule = FrameCombo->currentText().trimmed();
    TFramingChoice choice;
    std::string error;
    const bool framed = !rule.isEmpty() && rule.compare(QStringLiteral("None"), Qt::CaseInsensitive) != 0;
    if (framed && !ParseFrameSetting(rule.toStdString(), choice.Frame, error))
        FFramingError = QStringLiteral("Frames by %1: %2").arg(rule, QString::fromStdString(error));
    if (CheckCombo->currentIndex() > 0) {
        TCheckSetting check;
        if (ParseCheckSetting(CheckCombo->currentText().toStdString(), check, error)) choice.Check = check;
    }
    choice.DecodeModbus = DecodeCombo->currentIndex() == 1;
    const bool shown = framed && FFramingError.isEmpty();
    FramesPanel->setVisible(shown);
    NextBadBtn->setEnabled(shown);
    if (shown) {
        if (FTapName.empty())
            FFraming = std::make_unique<TFramingIndex>(FFileName.toStdString(), choice);
        else
            FFraming = std::make_unique<TTapFramingIndex>(FTapName, choice);
        FramesModel->SetIndex(FFraming.get());
        SetFrameColumnWidths();
        FramesTimer->start();
    }
    ShowStatus();
}

void TViewerForm::StepFraming(bool following)
{
    if (!FFraming) return;
    FramesModel->Apply(FFraming->Step(IndexStepBytes));
    if (!FFraming->Indexing())
        FramesTimer->stop();
    else if (following)
        FramesTimer->start();
    ShowStatus();
}

void TViewerForm::FramesTimerTimer(QObject* /*Sender*/)
{
    StepFraming(false);
}

int TViewerForm::SelectedFrame() const
{
    const QModelIndex current = FramesView->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TViewerForm::FramesViewSelect(QObject* /*Sender*/)
{
    const int selected = SelectedFrame();
    if (!FFraming || selected < 0) return;
    // The chunk that holds the frame's first byte, the frame's bytes marked.
    const TFrameRow frame = FFraming->Frame(selected);
    if (FFollowing) SetFollowing(false);
    FLastMatch = frame.Row.Offset;
    FLastMatchLength = frame.Row.Length;
    FLastMatchStream = frame.Stream;
    const int64_t row = FIndex->RowAtOffset(frame.Row.Offset, frame.Stream);
    if (row < FIndex->Rows()) {
        SelectRow(static_cast<int>(row));
    } else {
        FKeepOffset = frame.Row.Offset;
        FKeepStream = frame.Stream;
    }
    FMessage = QStringLiteral("Frame %1: %2").arg(GroupedNumber(frame.Number + 1), TFramesModel::SummaryText(frame));
    if (!FTapName.empty())
        FMessage = QStringLiteral("Frame %1 of stream %2: %3")
                       .arg(GroupedNumber(frame.Number + 1), QString::fromStdString(FIndex->StreamName(frame.Stream)),
                            TFramesModel::SummaryText(frame));
    if (!frame.CheckText.empty()) FMessage += QStringLiteral("; check ") + QString::fromStdString(frame.CheckText);
    ShowStatus();
}

void TViewerForm::NextBadBtnClick(QObject* /*Sender*/)
{
    if (!FFraming) return;
    const int64_t next = FFraming->NextBad(SelectedFrame());
    if (next < 0 || next >= FramesModel->rowCount()) {
        FMessage =
            FFraming->BadFrames() == 0 ? QStringLiteral("No bad frame") : QStringLiteral("No bad frame after this one");
        if (FFraming->Indexing()) FMessage += QStringLiteral(" yet");
        ShowStatus();
        return;
    }
    const QModelIndex index = FramesModel->index(static_cast<int>(next), 0);
    FramesView->selectionModel()->setCurrentIndex(index,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FramesView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

QString TViewerForm::FramingStatus()
{
    if (!FFramingError.isEmpty()) return FFramingError;
    if (!FFraming) return QString();
    if (!FFraming->Note().empty()) return QString::fromStdString(FFraming->Note());
    QString text = GroupedNumber(FFraming->Frames())
                   + (FFraming->Frames() == 1 ? QStringLiteral(" frame by ") : QStringLiteral(" frames by "))
                   + FrameCombo->currentText().trimmed();
    text += QStringLiteral(", %1 bad").arg(GroupedNumber(FFraming->BadFrames()));
    if (FFraming->Indexing())
        text += QStringLiteral(" (framing %1%)").arg(static_cast<int>(FFraming->Progress() * 100));
    FramesLabel->setText(text);
    return text;
}
