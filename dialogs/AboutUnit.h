#pragma once
// Unit AboutUnit: the About box, naming the program and its maker, with the
// maker's web address as a link.

#include "widgets/Forms.h"
#include "widgets/GroupBox.h"

#include <QFrame>
#include <QLabel>

// The maker's web page; the main window's web button opens it too.
extern const char* const VellumarkWebAddress;

class TAboutForm : public TModalForm {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // Sizes the box so that the gap above OKBtn equals the gap below it,
    // then shows it modally.
    void ShowAbout();

    void FormCreate(QObject* Sender);
    void WWWLabelClick(QObject* Sender);

    QFrame* TextPanel;
    QFrame* InfoPanel;
    QLabel* ApplLabel;
    QLabel* Label2;
    TClickLabel* WWWLabel;
    TButton* OKBtn;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetClientHeight(int height);
    void AlignControls();
    // Widens the three labels to their texts (once; on the first show).
    void FitLabels();

    bool FLabelsFitted = false;
};

// The one About box, created hidden at start-up.
extern TAboutForm* AboutForm;
