#include "tests/support/ScriptedUi.h"

TScriptedUi::TScriptedUi()
{
    SetUiServices(this);
}

TScriptedUi::~TScriptedUi()
{
    SetUiServices(nullptr);
}

void TScriptedUi::MessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon,
                             const QString& informativeText)
{
    Boxes.push_back({caption, text, icon, informativeText});
    if (WhileBoxShown) WhileBoxShown(Boxes.back());
}

int TScriptedUi::ShowModal(TModalForm& form)
{
    ShownForms.push_back(form.windowTitle());
    form.BeginModal();
    if (ModalScripts.empty()) {
        Failures.push_back(QStringLiteral("no script for modal form \"%1\"").arg(form.windowTitle()));
    } else {
        auto script = std::move(ModalScripts.front());
        ModalScripts.pop_front();
        script(form);
    }
    if (form.isVisible()) Failures.push_back(QStringLiteral("modal form \"%1\" left open").arg(form.windowTitle()));
    form.EndModal();
    return form.ModalResult();
}

bool TScriptedUi::ExecuteFileDialog(TOpenDialog& dialog)
{
    FileDialogs.push_back(
        {dialog.Title, dialog.InitialDir, dialog.FolderMustExist, dialog.FileMustExist, dialog.QtNameFilters()});
    if (FileAnswers.empty()) {
        Failures.push_back(QStringLiteral("no answer for file dialog \"%1\"").arg(dialog.Title));
        return false;
    }
    const std::optional<QString> answer = FileAnswers.front();
    FileAnswers.pop_front();
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
}

void TScriptedUi::OpenUrl(const QUrl& url)
{
    OpenedUrls.push_back(url);
}
