#include "dialogs/PBCfgUnit.h"

#include "rtl/SysUtils.h"
#include "widgets/Application.h"
#include "widgets/UiServices.h"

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
    if (value < 0)
        throw EConvertError("'" + S(edit) + "' is not a valid character count");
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
    if (!std::isfinite(value))
        throw EConvertError("'" + S(edit) + "' is not a valid floating point value");
    return value;
}

QLabel* NewLabel(const QString& caption, QWidget* parent, int left, int top, int width, int height)
{
    auto* label = new QLabel(caption, parent);
    label->setGeometry(left, top, width, height);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

QLineEdit* NewEdit(const QString& text, const QString& name, QWidget* parent, int top)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(104, top, 121, 21);
    edit->setAccessibleName(name);
    return edit;
}

// "As Recorded", the fourth pacing item, takes one more item's height in its
// group; the dialog grows by as much, and everything below the groups moves
// down with it.
constexpr int ExtraItemHeight = 26;

} // namespace

TPBCfgForm::TPBCfgForm(QWidget* parent)
    : TModalForm(parent)
{
    // Fixed dialog border, a caption and no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Playback Configuration"));
    setFixedSize(491, 147 + ExtraItemHeight);

    // Created in tab order.
    PBDelayRadioGrp = new TRadioGroup(QStringLiteral(" Playbac&k Delay "),
                                      {"None", "After Char Count", "After Special Char", "As Recorded"}, 1,
                                      this);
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

    setTabOrder(CharCountEdit, SpecialCharEdit);
    setTabOrder(SpecialCharEdit, DelayEdit);
    setTabOrder(DelayEdit, CancelBtn);
    setTabOrder(CancelBtn, OKBtn);
}

int TPBCfgForm::Execute(TPlaybackOptions& Options)
{
    PBDelayRadioGrp->SetItemIndex(std::min<int>(Options.PlaybackType, PBDelayRadioGrp->Count() - 1));
    CharCountEdit->setText(Q(UIntToStr(Options.CharCount)));
    SpecialCharEdit->setText(Q(IntToHex(Options.SpecialChar, 2)));
    DelayEdit->setText(Q(FloatToStrFixed(Options.DelayInSecs, 10, 2)));

    const int result = ShowModal();
    if (result == mrOk) {
        // OKBtnClick has accepted these very texts.
        Options.PlaybackType = static_cast<uint8_t>(PBDelayRadioGrp->ItemIndex());
        Options.CharCount = CharCountOf(CharCountEdit);
        Options.SpecialChar = SpecialCharOf(SpecialCharEdit);
        Options.DelayInSecs = DelayOf(DelayEdit);
    }
    return result;
}

void TPBCfgForm::OKBtnClick(QObject* /*Sender*/)
{
    const struct {
        QLineEdit* Edit;
        void (*Convert)(const QLineEdit*);
        const char* Message;
    } checks[] = {
        {CharCountEdit, [](const QLineEdit* e) { CharCountOf(e); },
         "Please enter an integer value for character count."},
        {SpecialCharEdit, [](const QLineEdit* e) { SpecialCharOf(e); },
         "Please enter a hex value for the special character."},
        {DelayEdit, [](const QLineEdit* e) { DelayOf(e); },
         "Please enter an real number for delay in seconds."},
    };
    for (const auto& check : checks) {
        try {
            check.Convert(check.Edit);
        } catch (const std::exception&) {
            SetModalResult(mrNone);
            ShowErrorBox(QString::fromLatin1(check.Message));
            check.Edit->setFocus();
        }
    }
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
