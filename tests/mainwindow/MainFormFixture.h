#pragma once
// The real main window on a settings file of the test's own.

#include "mainwindow/main.h"
#include "settings/LoggerTypes.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Pty.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

class TMainFormTest : public TGuiTest {
protected:
    void TearDown() override
    {
        Form.reset();
        TGuiTest::TearDown();
    }

    void CreateForm()
    {
        Form = std::make_unique<TMainForm>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // A click on the item's indicator, which is always inside its hit area.
    void Select(TRadioGroup* group, int index)
    {
        QRadioButton* button = group->Button(index);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    // Replaces the combo box's text as a user typing would.
    void TypeBitRate(const QString& text)
    {
        QLineEdit* edit = Form->BitRateCombo->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // A click inside the bit-rate box, outside its combo box.
    void ClickBitRateBox() { QTest::mouseClick(Form->BitRateBox, Qt::LeftButton, {}, QPoint(12, 70)); }

    static TPortSettings Stored()
    {
        TPortSettings settings;
        LoadPortSettings(settings);
        return settings;
    }

    static QString DeviceLine(int port, const TPty& pty)
    {
        return QStringLiteral("[Devices]\nCOM%1=%2\n").arg(port).arg(QString::fromStdString(pty.SlavePath()));
    }

    std::unique_ptr<TMainForm> Form;
};
