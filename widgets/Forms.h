#pragma once
// Forms and buttons with the conventions every window of the program uses:
// a button carries an integer Tag and a modal result; a modal form has a
// modal result (0 none, 1 OK, 2 Cancel), a default button (Enter) and a
// cancel button (Escape).

#include <QDialog>
#include <QFont>
#include <QPushButton>

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// The dialog font of every window: the platform's default sans family at
// 11 pixels.
QFont DialogFont();

class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString& caption, QWidget* parent);

    // Free integer for the owner's use (the run state of a toggle button).
    int Tag = 0;
    // When nonzero, a click first sets the form's modal result to this value,
    // then runs the click handlers; the form closes after the click when its
    // modal result is still nonzero.
    int ModalResult = mrNone;

signals:
    // The click event: connect handlers here, not to clicked().
    void Click();

private:
    void HandleClicked();
};

class TModalForm : public QDialog {
    Q_OBJECT
public:
    explicit TModalForm(QWidget* parent = nullptr);

    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result) { FModalResult = result; }

    // Shows the form modally (through the UI services) and returns its modal
    // result once it has closed.
    int ShowModal();

    // Enter presses the default button unless another button has the focus.
    void SetDefaultButton(TButton* button);
    // Escape (and a close request) presses the cancel button; without one
    // they do nothing.
    void SetCancelButton(TButton* button);

    // Called by the UI services around a modal showing: BeginModal clears
    // the modal result and shows the form; EndModal hides it.
    void BeginModal();
    void EndModal();
    bool InModal() const { return FInModal; }

    // Closes the modal showing when the modal result is nonzero; runs after
    // every button click.
    void CloseIfModalResult();

protected:
    void reject() override;

private:
    int FModalResult = mrNone;
    bool FInModal = false;
    TButton* FCancelButton = nullptr;
};
