#include "widgets/QuestionForm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TQuestionForm::TQuestionForm(const QString& caption, const QString& text, const QString& doCaption, QWidget* parent)
    : TModalForm(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);

    TextLabel = new QLabel(text, this);
    TextLabel->setTextFormat(Qt::PlainText);
    TextLabel->setWordWrap(true);
    TextLabel->setMinimumWidth(TextLabel->fontMetrics().averageCharWidth() * 48);
    DoBtn = new TButton(doCaption, this);
    DoBtn->ModalResult = mrOk;
    CancelBtn = new TButton(QStringLiteral("Cancel"), this);
    CancelBtn->ModalResult = mrCancel;
    // Replacing is never what Enter does by accident.
    SetDefaultButton(CancelBtn);
    SetCancelButton(CancelBtn);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(DoBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TextLabel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(DoBtn, CancelBtn);
}

bool TQuestionForm::Ask()
{
    CancelBtn->setFocus();
    return ShowModal() == mrOk;
}
