#include "dialogs/RecordOptionsUnit.h"

#include "widgets/Application.h"
#include "widgets/UiServices.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdint>
#include <optional>

namespace {

// A whole number from 0 to 4294967295, digits only.
std::optional<uint32_t> WholeNumber(const QLineEdit* edit)
{
    const QString text = edit->text();
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c.unicode() - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

QLineEdit* NewEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(name);
    // Room for ten digits in any font.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("4294967295")) + 16);
    return edit;
}

QLabel* NewLabel(const QString& caption, QWidget* parent, QLineEdit* buddy)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

TRecordOptionsForm::TRecordOptionsForm(QWidget* parent)
    : TModalForm(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Record Options"));

    // Laid out, so that any font shows every text whole.
    // Created in tab order; each label's accelerator focuses its edit.
    TimeoutEdit = NewEdit(this, QStringLiteral("Seconds to wait for a vanished device"));
    TimeoutLabel = NewLabel(QStringLiteral("&Wait for the device (s, 0 = always):"), this, TimeoutEdit);
    SplitBytesEdit = NewEdit(this, QStringLiteral("Bytes per part"));
    SplitBytesLabel = NewLabel(QStringLiteral("New part after &bytes (0 = never):"), this, SplitBytesEdit);
    SplitSecondsEdit = NewEdit(this, QStringLiteral("Seconds per part"));
    SplitSecondsLabel = NewLabel(QStringLiteral("New part after &seconds (0 = never):"), this, SplitSecondsEdit);
    NoteLabel =
        new QLabel(QStringLiteral("A part is named after the chosen file, its number and its UTC start."), this);
    NoteLabel->setWordWrap(true);
    ChangeNoteLabel = new QLabel(
        QStringLiteral("A change made while recording applies at once, to the part being written too."), this);
    ChangeNoteLabel->setWordWrap(true);

    CancelBtn = new TButton(QStringLiteral("&Cancel"), this);
    CancelBtn->ModalResult = mrCancel;
    SetCancelButton(CancelBtn);
    OKBtn = new TButton(QStringLiteral("O&K"), this);
    OKBtn->ModalResult = mrOk;
    SetDefaultButton(OKBtn);
    BindEvent(OKBtn, &TButton::Click, this, &TRecordOptionsForm::OKBtnClick);

    auto* fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    fields->addRow(TimeoutLabel, TimeoutEdit);
    fields->addRow(SplitBytesLabel, SplitBytesEdit);
    fields->addRow(SplitSecondsLabel, SplitSecondsEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(OKBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(NoteLabel);
    layout->addWidget(ChangeNoteLabel);
    layout->addLayout(buttons);
    // As large as the texts need, in whatever font, and no larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(TimeoutEdit, SplitBytesEdit);
    setTabOrder(SplitBytesEdit, SplitSecondsEdit);
    setTabOrder(SplitSecondsEdit, CancelBtn);
    setTabOrder(CancelBtn, OKBtn);
}

int TRecordOptionsForm::Execute(TRecordOptions& options)
{
    TimeoutEdit->setText(QString::number(options.ResumeTimeout));
    // A larger value is shown as 4294967295, the most WholeNumber accepts, so an untouched edit
    // passes the check; OK then stores that limit.
    SplitBytesEdit->setText(QString::number(std::min<uint64_t>(options.SplitBytes, UINT32_MAX)));
    SplitSecondsEdit->setText(QString::number(options.SplitSeconds));
    // The form can be run more than once, so each run is put back to the first edit.
    TimeoutEdit->setFocus();
    const int result = ShowModal();
    if (result == mrOk) {
        // OKBtnClick has accepted these very texts.
        options.ResumeTimeout = WholeNumber(TimeoutEdit).value_or(0);
        options.SplitBytes = WholeNumber(SplitBytesEdit).value_or(0);
        options.SplitSeconds = WholeNumber(SplitSecondsEdit).value_or(0);
    }
    return result;
}

void TRecordOptionsForm::OKBtnClick(QObject* /*Sender*/)
{
    for (QLineEdit* edit : {TimeoutEdit, SplitBytesEdit, SplitSecondsEdit}) {
        if (!WholeNumber(edit)) {
            // Takes back the button's mrOk, so that the dialog stays open and Execute copies
            // nothing.
            SetModalResult(mrNone);
            ShowErrorBox(QStringLiteral("Please enter a whole number from 0 to 4294967295."));
            edit->setFocus();
            // Only the first bad edit is reported, one message for each click.
            return;
        }
    }
}
