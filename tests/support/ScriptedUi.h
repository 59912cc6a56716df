#pragma once
// Scripted UI services for tests. While one lives it replaces the Qt
// services: message boxes are recorded and answered at once, file dialogs
// get the answers queued in FileAnswers, and a form shown modally is shown
// for real while the next script of ModalScripts operates its widgets.
//
//   TScriptedUi ui;
//   ui.ModalScripts.push_back([&](TModalForm& form) {
//       auto& dialog = static_cast<TPBCfgForm&>(form);
//       dialog.DelayEdit->setText("x");
//       QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);  // stays open, result 0
//       EXPECT_TRUE(dialog.isVisible());
//       QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);  // closes with 2
//   });
//   int result = PBCfgForm->Execute(options);
//
// A form that its script leaves open is hidden afterwards and recorded in
// Failures; so is a modal form shown with no script left.

#include "widgets/Forms.h"
#include "widgets/OpenDialog.h"
#include "widgets/UiServices.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

struct TShownBox {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon;
    QString InformativeText;  // below Text; empty when the box has none
};

struct TShownFileDialog {
    QString Title;
    QString InitialDir;
    bool FolderMustExist;
    bool FileMustExist;
    QStringList NameFilters;
};

class TScriptedUi : public TUiServices {
public:
    TScriptedUi();  // installs itself
    ~TScriptedUi() override;  // puts the Qt services back

    void MessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon,
                    const QString& informativeText = QString()) override;
    int ShowModal(TModalForm& form) override;
    bool ExecuteFileDialog(TOpenDialog& dialog) override;
    void OpenUrl(const QUrl& url) override;

    // Every box shown, in order.
    std::vector<TShownBox> Boxes;
    // Runs while a box is "open" (after it is recorded, before it returns).
    std::function<void(const TShownBox&)> WhileBoxShown;

    // One script per modal showing, taken from the front.
    std::deque<std::function<void(TModalForm&)>> ModalScripts;
    // Window titles of the forms shown modally, in order.
    std::vector<QString> ShownForms;

    // One answer per file dialog: a path (OK) or std::nullopt (Cancel).
    std::deque<std::optional<QString>> FileAnswers;
    std::vector<TShownFileDialog> FileDialogs;

    std::vector<QUrl> OpenedUrls;

    // Calls the script did not expect.
    std::vector<QString> Failures;
};
