#pragma once
// The one seam between the windows and what a test cannot drive without a
// screen or a person: message boxes, modal showing of forms, file dialogs and
// opening a web address. The program uses the Qt services; a test installs
// its own scripted services (tests/support/ScriptedUi.h).

#include <QMessageBox>
#include <QString>
#include <QUrl>

class TModalForm;
class TOpenDialog;

class TUiServices {
public:
    virtual ~TUiServices() = default;

    // A modal box with `caption`, `icon`, `text` and one OK button; returns
    // when it is closed. `informativeText`, when given, stands below `text`
    // (a reason or detail added to a box whose text is fixed).
    virtual void MessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon,
                            const QString& informativeText = QString()) = 0;

    // Shows `form` modally and returns its modal result once it has closed.
    // Implementations call form.BeginModal() before and form.EndModal() after.
    virtual int ShowModal(TModalForm& form) = 0;

    // Shows the file dialog; on OK sets dialog.FileName and returns true.
    virtual bool ExecuteFileDialog(TOpenDialog& dialog) = 0;

    // Opens the address in the default browser. Failure is not reported.
    virtual void OpenUrl(const QUrl& url) = 0;
};

// The services in use: the Qt ones unless a test installed others.
TUiServices& UiServices();
// Installs `services` (not owned); nullptr restores the Qt services.
void SetUiServices(TUiServices* services);

// The services on real Qt windows.
class TQtUiServices : public TUiServices {
public:
    void MessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon,
                    const QString& informativeText = QString()) override;
    int ShowModal(TModalForm& form) override;
    bool ExecuteFileDialog(TOpenDialog& dialog) override;
    void OpenUrl(const QUrl& url) override;
};

// The error message box: caption "Error", error icon, one OK button;
// `informativeText` (say, why) below the text when given.
void ShowErrorBox(const QString& text, const QString& informativeText = QString());
// The plain message box: the application title as caption, no icon, one OK.
void ShowMessage(const QString& text);
