#include "widgets/Forms.h"

#include "widgets/UiServices.h"

#include <QApplication>
#include <QFontDatabase>

QFont DialogFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

TButton::TButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
    connect(this, &QAbstractButton::clicked, this, &TButton::HandleClicked);
}

void TButton::HandleClicked()
{
    TModalForm* form = qobject_cast<TModalForm*>(window());
    if (form && ModalResult != mrNone) form->SetModalResult(ModalResult);
    emit Click();
    if (form) form->CloseIfModalResult();
}

TModalForm::TModalForm(QWidget* parent)
    : QDialog(parent)
{
    setFont(DialogFont());
}

int TModalForm::ShowModal()
{
    return UiServices().ShowModal(*this);
}

void TModalForm::SetDefaultButton(TButton* button)
{
    button->setDefault(true);
}

void TModalForm::SetCancelButton(TButton* button)
{
    FCancelButton = button;
}

void TModalForm::BeginModal()
{
    FModalResult = mrNone;
    FInModal = true;
    setModal(true);
    show();
}

void TModalForm::EndModal()
{
    FInModal = false;
    hide();
}

void TModalForm::CloseIfModalResult()
{
    if (FInModal && FModalResult != mrNone) done(FModalResult);
}

void TModalForm::reject()
{
    if (FCancelButton && FCancelButton->isVisible() && FCancelButton->isEnabled()) FCancelButton->click();
}
