#include "widgets/UiServices.h"

#include "widgets/Application.h"
#include "widgets/Forms.h"
#include "widgets/OpenDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>

namespace {

// Not owned: the object must stay alive until SetUiServices replaces it.
TUiServices* InstalledServices = nullptr;

QWidget* BoxParent()
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

}  // namespace

TUiServices& UiServices()
{
    static TQtUiServices qtServices;
    return InstalledServices ? *InstalledServices : qtServices;
}

void SetUiServices(TUiServices* services)
{
    InstalledServices = services;
}

void TQtUiServices::MessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon,
                               const QString& informativeText)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, BoxParent());
    if (!informativeText.isEmpty()) box.setInformativeText(informativeText);
    box.exec();
}

int TQtUiServices::ShowModal(TModalForm& form)
{
    // Must come before exec(): it clears the result of an earlier showing and lets button clicks
    // close the form.
    form.BeginModal();
    form.exec();
    form.EndModal();
    // EndModal leaves the result in place, so it can still be read here.
    return form.ModalResult();
}

bool TQtUiServices::ExecuteFileDialog(TOpenDialog& dialog)
{
    std::unique_ptr<QFileDialog> qtDialog = dialog.CreateQtDialog(BoxParent());
    if (qtDialog->exec() != QDialog::Accepted) return false;
    const QStringList files = qtDialog->selectedFiles();
    if (files.isEmpty()) return false;
    dialog.FileName = files.first();
    return true;
}

void TQtUiServices::OpenUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void ShowErrorBox(const QString& text, const QString& informativeText)
{
    UiServices().MessageBox(QStringLiteral("Error"), text, QMessageBox::Critical, informativeText);
}

void ShowMessage(const QString& text)
{
    UiServices().MessageBox(Application().Title(), text, QMessageBox::NoIcon);
}
