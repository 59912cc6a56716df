// The group boxes (TGroupBox, TRadioGroup) paint exactly as the style paints
// a plain group box, and an editable combo box made with
// MakeEditableWithoutCompletion is the one setEditable(true) and
// setCompleter(nullptr) make.
#include "tests/support/GuiTest.h"
#include "widgets/ComboBox.h"
#include "widgets/GroupBox.h"

#include <QAbstractItemView>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QPalette>

namespace {

using FramedGroupBoxTest = TGuiTest;

QImage PaintedImage(QGroupBox& box)
{
    QFont font = box.font();
    font.setPixelSize(11);
    box.setFont(font);
    box.resize(249, 81);
    return box.grab().toImage();
}

TEST_F(FramedGroupBoxTest, PaintsThePixelsOfAPlainGroupBox)
{
    const struct {
        const char* Title;
        bool Enabled;
    } cases[] = {{" &Bit Rate ", true}, {" &Bit Rate ", false}, {"", true}, {" Data Length ", true}};
    for (const auto& c : cases) {
        QGroupBox plain(QString::fromLatin1(c.Title));
        TGroupBox framed(QString::fromLatin1(c.Title), nullptr);
        plain.setEnabled(c.Enabled);
        framed.setEnabled(c.Enabled);
        const QImage expected = PaintedImage(plain);
        const QImage painted = PaintedImage(framed);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(painted, expected) << "title '" << c.Title << "', enabled " << c.Enabled;
    }
}

TEST_F(FramedGroupBoxTest, MakeEditableGivesWhatSetEditableGivesWithoutACompleter)
{
    QWidget window;
    TComboBox made(&window);
    QComboBox plain(&window);
    for (QComboBox* combo : {static_cast<QComboBox*>(&made), &plain})
        combo->addItems({"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
    made.MakeEditableWithoutCompletion();
    plain.setEditable(true);
    plain.setCompleter(nullptr);
    ASSERT_TRUE(made.isEditable());
    ASSERT_NE(made.lineEdit(), nullptr);
    EXPECT_EQ(made.lineEdit()->parentWidget(), &made);
    EXPECT_EQ(made.lineEdit()->palette(), made.palette());
    EXPECT_EQ(made.size(), plain.size());
    EXPECT_EQ(made.lineEdit()->text(), plain.lineEdit()->text());
    EXPECT_EQ(made.completer(), nullptr);
    EXPECT_EQ(made.lineEdit()->completer(), nullptr);

    window.show();
    made.showPopup();
    plain.showPopup();
    EXPECT_EQ(made.view()->verticalScrollBarPolicy(), plain.view()->verticalScrollBarPolicy());
    made.hidePopup();
    plain.hidePopup();
}

}  // namespace
