#include "tests/support/GuiTest.h"
#include "widgets/Application.h"
#include "widgets/Forms.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

// A small dialog built like the program's: OK (modal result 1, default
// button) whose handler may refuse, Cancel (2, cancel button), an edit.
class TTestForm : public TModalForm {
public:
    TTestForm()
    {
        setWindowTitle(QStringLiteral("Test Form"));
        Edit = new QLineEdit(this);
        Edit->setGeometry(8, 8, 121, 21);
        CancelBtn = new TButton(QStringLiteral("&Cancel"), this);
        CancelBtn->setGeometry(8, 40, 75, 24);
        CancelBtn->ModalResult = mrCancel;
        SetCancelButton(CancelBtn);
        OKBtn = new TButton(QStringLiteral("O&K"), this);
        OKBtn->setGeometry(90, 40, 74, 24);
        OKBtn->ModalResult = mrOk;
        SetDefaultButton(OKBtn);
        BindEvent(OKBtn, &TButton::Click, this, &TTestForm::OKBtnClick);
    }

    void OKBtnClick(QObject*)
    {
        ResultSeenByHandler = ModalResult();
        if (Edit->text() == QLatin1String("throw")) throw std::runtime_error("handler failed");
        if (Edit->text() != QLatin1String("good")) SetModalResult(mrNone);
    }

    QLineEdit* Edit;
    TButton* CancelBtn;
    TButton* OKBtn;
    // Starts at -1, which is no modal result used here, so a handler that never ran can be told
    // from one that saw a result.
    int ResultSeenByHandler = -1;
};

using FormsTest = TGuiTest;

TEST_F(FormsTest, ButtonSetsTheModalResultBeforeItsHandlerAndTheFormCloses)
{
    TTestForm form;
    Ui.ModalScripts.push_back([](TModalForm& f) {
        // The cast is valid because the form being shown is the TTestForm declared above.
        auto& form = static_cast<TTestForm&>(f);
        EXPECT_TRUE(form.isVisible());
        form.Edit->setText(QStringLiteral("good"));
        QTest::mouseClick(form.OKBtn, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(form.ResultSeenByHandler, mrOk);
    EXPECT_EQ(Ui.ShownForms, std::vector<QString>{QStringLiteral("Test Form")});
}

TEST_F(FormsTest, HandlerSettingTheResultBackKeepsTheFormOpen)
{
    TTestForm form;
    Ui.ModalScripts.push_back([](TModalForm& f) {
        auto& form = static_cast<TTestForm&>(f);
        QTest::keyClicks(form.Edit, QStringLiteral("bad"));
        QTest::mouseClick(form.OKBtn, Qt::LeftButton);
        EXPECT_EQ(form.ResultSeenByHandler, mrOk);
        EXPECT_EQ(form.ModalResult(), mrNone);
        EXPECT_TRUE(form.isVisible());
        QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST_F(FormsTest, EnterPressesTheDefaultButtonAndEscapeTheCancelButton)
{
    TTestForm form;
    Ui.ModalScripts.push_back([](TModalForm& f) {
        auto& form = static_cast<TTestForm&>(f);
        form.Edit->setText(QStringLiteral("good"));
        QTest::keyClick(form.Edit, Qt::Key_Return);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);

    // The same form is shown a second time, so mrOk from the first showing would still be there if
    // ShowModal did not reset it.
    Ui.ModalScripts.push_back([](TModalForm& f) {
        auto& form = static_cast<TTestForm&>(f);
        EXPECT_EQ(form.ModalResult(), mrNone);  // cleared for the new showing
        QTest::keyClick(form.Edit, Qt::Key_Escape);
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST_F(FormsTest, CloseRequestWithoutCancelButtonIsRefused)
{
    TModalForm form;
    auto* ok = new TButton(QStringLiteral("O&K"), &form);
    ok->ModalResult = mrOk;
    // This form has no cancel button, so neither Escape nor close() has a result to give and both
    // must leave it visible. Only the click on OK ends the showing.
    Ui.ModalScripts.push_back([ok](TModalForm& form) {
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        form.close();
        EXPECT_TRUE(form.isVisible());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
}

TEST_F(FormsTest, FailingHandlerIsReportedAndTheClickStillCloses)
{
    TTestForm form;
    Ui.ModalScripts.push_back([](TModalForm& f) {
        auto& form = static_cast<TTestForm&>(f);
        // The exception is caught and shown in a box, and the result set before the handler ran
        // still closes the form.
        form.Edit->setText(QStringLiteral("throw"));
        QTest::mouseClick(form.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    ASSERT_EQ(Ui.Boxes.size(), 1u);
    EXPECT_EQ(Ui.Boxes[0].Text, QStringLiteral("handler failed"));
    EXPECT_EQ(Ui.Boxes[0].Icon, QMessageBox::Critical);
}

TEST_F(FormsTest, RealModalLoopEndsWithTheButtonsResult)
{
    SetUiServices(nullptr);  // the Qt services: a real modal loop
    TTestForm form;
    form.Edit->setText(QStringLiteral("good"));
    bool wasModal = false;
    // Queued before ShowModal because that call blocks; the timer fires inside the modal loop,
    // where the form is the active modal widget.
    QTimer::singleShot(0, &form, [&] {
        wasModal = QApplication::activeModalWidget() == &form;
        QTest::mouseClick(form.OKBtn, Qt::LeftButton);
    });
    const int result = form.ShowModal();
    SetUiServices(&Ui);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(result, mrOk);
    EXPECT_FALSE(form.isVisible());
}

TEST(DialogFontTest, ElevenPixelSans)
{
    const QFont font = DialogFont();
    // QFont gives -1 here when its size was set in points, so this also shows that the size is set
    // in pixels.
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.styleHint(), QFont::SansSerif);
}

}  // namespace
