#include "dialogs/PBCfgUnit.h"

#include "rtl/SysUtils.h"
#include "widgets/Application.h"
#include "widgets/UiServices.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

TPBCfgForm* PBCfgForm = nullptr;

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// A count is stored unsigned but taken through a signed conversion; a
// negative entry would silently mean some four billion bytes per pause.
uint32_t CharCountOf(const QLineEdit* edit)
{
    const int32_t value = StrToInt(S(edit));
    if (value < 0) throw EConvertError("'" + S(edit) + "' is not a valid character count");
    return static_cast<uint32_t>(value);
}

uint8_t SpecialCharOf(const QLineEdit* edit)
{
    // The text is read as hexadecimal: no blank, sign or prefix of its own.
    return static_cast<uint8_t>(StrToInt("$" + S(edit)) & 0xFF);
}

// A text that converts at extended precision but does not fit a double
// would be stored as infinity.
double DelayOf(const QLineEdit* edit)
{
    const double value = static_cast<double>(StrToFloat(S(edit)));
    if (!std::isfinite(value)) throw EConvertError("'" + S(edit) + "' is not a valid floating point value");
    return value;
}

// The replay's texts: numbers in the user's form, each within its range.
double SpeedOf(const QLineEdit* edit)
{
    const double value = static_cast<double>(StrToFloat(S(edit)));
    if (!(value >= MinSpeed && value <= MaxSpeed)) throw EConvertError("'" + S(edit) + "' is not a valid speed");
    return value;
}

double SecondsOf(const QLineEdit* edit)
{
    const double value = static_cast<double>(StrToFloat(S(edit)));
    if (!std::isfinite(value) || value < 0) throw EConvertError("'" + S(edit) + "' is not a valid number of seconds");
    return value;
}

uint32_t LoopOf(const QLineEdit* edit)
{
    const int32_t value = StrToInt(S(edit));
    if (value < 0) throw EConvertError("'" + S(edit) + "' is not a valid loop count");
    return static_cast<uint32_t>(value);
}

QString ReplayText(double value)
{
    return Q(ReplayValueText(value, DecimalSeparator()));
}

// A group whose accelerator always moves the focus to its first field, as
// the written groups' accelerators do (a plain group box goes back to the
// field that had the focus last).
class TFieldsBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    QWidget* FirstField = nullptr;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Shortcut && FirstField) {
            FirstField->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return QGroupBox::event(event);
    }
};

QLabel* NewLabel(const QString& caption, QWidget* parent, int left, int top, int width, int height)
{
    auto* label = new QLabel(caption, parent);
    label->setGeometry(left, top, width, height);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

QLineEdit* NewEdit(const QString& text, const QString& name, QWidget* parent, int top, int left = 104, int width = 121)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(left, top, width, 21);
    edit->setAccessibleName(name);
    return edit;
}

// "As Recorded", the fourth pacing item, takes one more item's height in its
// group; the dialog grows by as much, and everything below the groups moves
// down with it.
constexpr int ExtraItemHeight = 26;
// The pacing item whose replay controls the Replay group holds.
constexpr int AsRecordedItem = 3;
// The replay's group below the pacing group, left of the buttons, which keep
// their places; the dialog grows by what the group needs below them.
constexpr int ReplayBoxTop = 10 + 98 + ExtraItemHeight + 6;
constexpr int ReplayBoxHeight = 72;

}  // namespace

TPBCfgForm::TPBCfgForm(QWidget* parent, TControls controls)
    : TModalForm(parent)
{
    // Fixed dialog border, a caption and no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Playback Configuration"));
    setFixedSize(491, ReplayBoxTop + ReplayBoxHeight + 8);
    if (controls == TControls::Now) CreateControls();
}

void TPBCfgForm::CreateControls()
{
    if (FControlsMade) return;
    FControlsMade = true;
    // Created in tab order.
    PBDelayRadioGrp = new TRadioGroup(QStringLiteral(" Playbac&k Delay "),
                                      {"None", "After Char Count", "After Special Char", "As Recorded"}, 1, this);
    PBDelayRadioGrp->setGeometry(8, 10, 217, 98 + ExtraItemHeight);
    PBDelayRadioGrp->SetItemIndex(0);

    // As tall as the pacing group beside it; its contents keep their places.
    DelayParamsBox = new QGroupBox(QStringLiteral(" D&elay Params "), this);
    DelayParamsBox->setGeometry(232, 10, 249, 98 + ExtraItemHeight);
    // The labels name their edits for the eye only: no accelerator, no buddy.
    Label1 = NewLabel(QStringLiteral("Char Count:"), DelayParamsBox, 42, 19, 56, 13);
    Label2 = NewLabel(QStringLiteral("Special Char:"), DelayParamsBox, 35, 45, 63, 13);
    Label3 = NewLabel(QStringLiteral("Delay, in secs:"), DelayParamsBox, 29, 72, 69, 13);
    CharCountEdit = NewEdit(QStringLiteral("0"), QStringLiteral("Char count"), DelayParamsBox, 15);
    SpecialCharEdit = NewEdit(QStringLiteral("00"), QStringLiteral("Special char"), DelayParamsBox, 41);
    DelayEdit = NewEdit(QStringLiteral("1"), QStringLiteral("Delay in seconds"), DelayParamsBox, 69);

    CancelBtn = new TButton(QStringLiteral("&Cancel"), this);
    CancelBtn->setGeometry(318, 115 + ExtraItemHeight, 75, 24);
    CancelBtn->ModalResult = mrCancel;
    SetCancelButton(CancelBtn);

    OKBtn = new TButton(QStringLiteral("O&K"), this);
    OKBtn->setGeometry(406, 115 + ExtraItemHeight, 74, 24);
    OKBtn->ModalResult = mrOk;
    SetDefaultButton(OKBtn);
    BindEvent(OKBtn, &TButton::Click, this, &TPBCfgForm::OKBtnClick);

    // Created last, so that the written controls keep their tab positions.
    auto* replayBox = new TFieldsBox(QStringLiteral(" &Replay "), this);
    ReplayBox = replayBox;
    ReplayBox->setGeometry(8, ReplayBoxTop, 294, ReplayBoxHeight);
    ReplayBox->setAccessibleName(QStringLiteral("Replay as recorded"));
    SpeedLabel = NewLabel(QStringLiteral("Speed:"), ReplayBox, 2, 21, 78, 13);
    MaxGapLabel = NewLabel(QStringLiteral("Max gap, secs:"), ReplayBox, 146, 21, 78, 13);
    // Its text is wider than the column's 78 pixels: it takes what lies
    // between the Speed field and its own (right edges kept).
    for (QLabel* label : {MaxGapLabel}) {
        const int width = std::min(std::max(label->width(), label->sizeHint().width()), 82);
        label->setGeometry(label->geometry().right() + 1 - width, label->y(), width, label->height());
    }
    LoopLabel = NewLabel(QStringLiteral("Loop count:"), ReplayBox, 2, 47, 78, 13);
    StartAtLabel = NewLabel(QStringLiteral("Start at, secs:"), ReplayBox, 146, 47, 78, 13);
    SpeedEdit = NewEdit(QStringLiteral("1"), QStringLiteral("Replay speed"), ReplayBox, 17, 86, 56);
    MaxGapEdit =
        NewEdit(QStringLiteral("0"), QStringLiteral("Longest gap in seconds, 0 for no cap"), ReplayBox, 17, 230, 56);
    LoopEdit = NewEdit(QStringLiteral("1"), QStringLiteral("Loop count, 0 until cancelled"), ReplayBox, 43, 86, 56);
    StartAtEdit =
        NewEdit(QStringLiteral("0"), QStringLiteral("Start at seconds into the recording"), ReplayBox, 43, 230, 56);
    // The special values, shown in an emptied field (the names say them too).
    MaxGapEdit->setPlaceholderText(QStringLiteral("0 = no cap"));
    LoopEdit->setPlaceholderText(QStringLiteral("0 = forever"));
    replayBox->FirstField = SpeedEdit;
    connect(PBDelayRadioGrp, &TRadioGroup::Click, this, &TPBCfgForm::EnableReplayBox);

    setTabOrder(CharCountEdit, SpecialCharEdit);
    setTabOrder(SpecialCharEdit, DelayEdit);
    setTabOrder(DelayEdit, CancelBtn);
    setTabOrder(CancelBtn, OKBtn);
    setTabOrder(OKBtn, SpeedEdit);
    setTabOrder(SpeedEdit, MaxGapEdit);
    setTabOrder(MaxGapEdit, LoopEdit);
    setTabOrder(LoopEdit, StartAtEdit);
    EnableReplayBox();
}

void TPBCfgForm::EnableReplayBox()
{
    ReplayBox->setEnabled(PBDelayRadioGrp->ItemIndex() == AsRecordedItem);
}

int TPBCfgForm::Execute(TPlaybackOptions& Options)
{
    CreateControls();
    PBDelayRadioGrp->SetItemIndex(std::min<int>(Options.PlaybackType, PBDelayRadioGrp->Count() - 1));
    CharCountEdit->setText(Q(UIntToStr(Options.CharCount)));
    SpecialCharEdit->setText(Q(IntToHex(Options.SpecialChar, 2)));
    DelayEdit->setText(Q(FloatToStrFixed(Options.DelayInSecs, 10, 2)));
    SpeedEdit->setText(ReplayText(Options.Speed));
    MaxGapEdit->setText(ReplayText(Options.MaxGap));
    LoopEdit->setText(Q(UIntToStr(Options.Loop)));
    StartAtEdit->setText(ReplayText(Options.StartAt));
    EnableReplayBox();

    const int result = ShowModal();
    if (result == mrOk) {
        // OKBtnClick has accepted these very texts.
        Options.PlaybackType = static_cast<uint8_t>(PBDelayRadioGrp->ItemIndex());
        Options.CharCount = CharCountOf(CharCountEdit);
        Options.SpecialChar = SpecialCharOf(SpecialCharEdit);
        Options.DelayInSecs = DelayOf(DelayEdit);
        // Only fields the user could change, and OKBtnClick checked.
        if (ReplayBox->isEnabled()) {
            Options.Speed = SpeedOf(SpeedEdit);
            Options.MaxGap = SecondsOf(MaxGapEdit);
            Options.Loop = LoopOf(LoopEdit);
            Options.StartAt = SecondsOf(StartAtEdit);
        }
    }
    return result;
}

void TPBCfgForm::OKBtnClick(QObject* /*Sender*/)
{
    struct TCheck {
        QLineEdit* Edit;
        void (*Convert)(const QLineEdit*);
        const char* Message;
    };
    const TCheck checks[] = {
        {CharCountEdit, [](const QLineEdit* e) { CharCountOf(e); },
         "Please enter an integer value for character count."},
        {SpecialCharEdit, [](const QLineEdit* e) { SpecialCharOf(e); },
         "Please enter a hex value for the special character."},
        {DelayEdit, [](const QLineEdit* e) { DelayOf(e); }, "Please enter an real number for delay in seconds."},
    };
    // The replay's fields, in the same style, when they are in use.
    const TCheck replayChecks[] = {
        {SpeedEdit, [](const QLineEdit* e) { SpeedOf(e); }, "Please enter a real number from 0.01 to 100 for speed."},
        {MaxGapEdit, [](const QLineEdit* e) { SecondsOf(e); },
         "Please enter a real number of 0 or more for max gap in seconds."},
        {LoopEdit, [](const QLineEdit* e) { LoopOf(e); }, "Please enter an integer value of 0 or more for loop count."},
        {StartAtEdit, [](const QLineEdit* e) { SecondsOf(e); },
         "Please enter a real number of 0 or more for start at in seconds."},
    };
    const auto run = [this](const TCheck& check) {
        try {
            check.Convert(check.Edit);
        } catch (const std::exception&) {
            SetModalResult(mrNone);
            ShowErrorBox(QString::fromLatin1(check.Message));
            check.Edit->setFocus();
        }
    };
    for (const auto& check : checks) run(check);
    if (ReplayBox->isEnabled()) {
        for (const auto& check : replayChecks) run(check);
    }
}

void TPBCfgForm::setVisible(bool visible)
{
    // Made before the first showing, however it comes.
    if (visible) CreateControls();
    TModalForm::setVisible(visible);
}

void TPBCfgForm::showEvent(QShowEvent* event)
{
    TModalForm::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Later showings keep the control that had the focus last.
    if (!FShownBefore) {
        FShownBefore = true;
        OKBtn->setFocus();
    }
}
