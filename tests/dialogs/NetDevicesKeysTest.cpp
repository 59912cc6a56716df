// The network port field of the Devices dialog from the keyboard: Enter in
// it maps the URL typed in (never the selected device), a port number that
// opens something already asks before it is changed, a network row selected
// puts its URL in the field, and the State column shows its texts whole.

#include "tests/support/DeviceTreeTest.h"
#include "widgets/QuestionForm.h"

#include <QStyle>
#include <QTest>

namespace {

class NetDevicesKeysTest : public TDeviceTreeTest {
protected:
    void SetUp() override
    {
        TDeviceTreeTest::SetUp();
        Tree.AddUsbSerial(TFakeUsbSerial{});
    }

    // Shows the dialog with `port` chosen, runs `script` in it, then closes it.
    void RunDialog(int32_t port, const std::function<void(TDevicesForm&)>& script)
    {
        TDevicesForm form(nullptr, Tree.Sources());
        devices_dialog::Script(Ui, [script](TDevicesForm& d) {
            d.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            script(d);
        });
        form.Execute(port);
        EXPECT_TRUE(Ui.Failures.empty()) << Ui.Failures.front().toStdString();
    }

    static void SelectPath(TDevicesForm& d, const std::string& path) { devices_dialog::Select(d, path); }

    // Types `text` into the field and presses `key` there.
    static void TypeAndPress(TDevicesForm& d, const QString& text, Qt::Key key)
    {
        QTest::keyClick(&d, Qt::Key_N, Qt::AltModifier);  // &Network port
        ASSERT_TRUE(d.UrlEdit->hasFocus());
        d.UrlEdit->selectAll();
        QTest::keyClicks(d.UrlEdit, text);
        QTest::keyClick(d.UrlEdit, key);
    }
};

TEST_F(NetDevicesKeysTest, EnterInTheFieldMapsTheUrlAndNeverTheSelectedDevice)
{
    const std::string url = "tcp://127.0.0.1:7002";
    const struct {
        Qt::Key Key;
        QString Typed;
        QString IniAfter;
    } cases[] = {
        {Qt::Key_Return, Q(url), Q("[Devices]\nCOM2=" + url + "\n")},
        {Qt::Key_Enter, Q(url), Q("[Devices]\nCOM2=" + url + "\n")},
        // An empty field: Enter does nothing at all.
        {Qt::Key_Return, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString() + (c.Key == Qt::Key_Enter ? " Enter" : " Return"));
        WriteIni(QString());
        RunDialog(2, [&](TDevicesForm& d) {
            SelectPath(d, Tree.Dev("ttyUSB0"));
            ASSERT_TRUE(d.SaveBtn->isEnabled());
            TypeAndPress(d, c.Typed, c.Key);
            // The dialog stays open, and the field is free again once mapped.
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(d.UrlEdit->text().isEmpty());
            if (!c.Typed.isEmpty()) {
                ASSERT_NE(d.SelectedRow(), nullptr);
                EXPECT_EQ(d.SelectedRow()->Path, url);
            }
        });
        EXPECT_EQ(ReadIni(), c.IniAfter);
    }
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(NetDevicesKeysTest, MappingAUrlOverAnotherMappingAsksFirst)
{
    const std::string before = "tcp://127.0.0.1:7003";
    const std::string after = "rfc2217://127.0.0.1:7004";
    const QString iniBefore = Q("[Devices]\nCOM3=" + before + "\n");
    const struct {
        const char* Answer;  // the question's button pressed, or a key
        QString IniAfter;
    } cases[] = {
        {"Cancel", iniBefore},
        {"Escape", iniBefore},
        {"Enter", iniBefore},  // Enter is Cancel's
        {"Replace", Q("[Devices]\nCOM3=" + after + "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        WriteIni(iniBefore);
        const std::string answer = c.Answer;
        std::vector<QString> questions;
        Ui.ModalScripts.clear();
        RunDialog(3, [&](TDevicesForm& d) {
            Ui.ModalScripts.push_back([&](TModalForm& shown) {
                auto& q = dynamic_cast<TQuestionForm&>(shown);
                questions.push_back(q.TextLabel->text());
                EXPECT_EQ(q.windowTitle(), QStringLiteral("Replace Mapping"));
                EXPECT_TRUE(q.CancelBtn->hasFocus() || !q.isActiveWindow());
                if (answer == "Replace")
                    QTest::mouseClick(q.DoBtn, Qt::LeftButton);
                else if (answer == "Cancel")
                    QTest::mouseClick(q.CancelBtn, Qt::LeftButton);
                else
                    QTest::keyClick(&q, answer == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
                EXPECT_FALSE(q.isVisible());
            });
            TypeAndPress(d, Q(after), Qt::Key_Return);
            EXPECT_TRUE(d.isVisible());
            // Not replaced: the URL stays in the field to be mapped elsewhere.
            EXPECT_EQ(d.UrlEdit->text().isEmpty(), answer == "Replace");
        });
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], Q("Port 3 opens " + before + " now. Make it open " + after + " instead?"));
        EXPECT_EQ(ReadIni(), c.IniAfter);
    }

    // The same URL again, or a port that opens nothing mapped: no question.
    WriteIni(iniBefore);
    RunDialog(3, [&](TDevicesForm& d) { TypeAndPress(d, Q(before), Qt::Key_Return); });
    RunDialog(4, [&](TDevicesForm& d) { TypeAndPress(d, Q(after), Qt::Key_Return); });
    EXPECT_EQ(ReadIni(), Q("[Devices]\nCOM3=" + before + "\nCOM4=" + after + "\n"));
    EXPECT_TRUE(Ui.Boxes.empty());
}

TEST_F(NetDevicesKeysTest, ANetworkRowSelectedPutsItsUrlInTheFieldAndItsStateShowsWhole)
{
    const std::string url = "rfc2217://127.0.0.1:7005";
    WriteIni(Q("[Devices]\nCOM5=" + url + "\n"));
    RunDialog(1, [&](TDevicesForm& d) {
        SelectPath(d, Tree.Dev("ttyUSB0"));
        EXPECT_TRUE(d.UrlEdit->text().isEmpty());
        SelectPath(d, url);
        EXPECT_EQ(d.UrlEdit->text(), Q(url));
        EXPECT_EQ(d.PortCombo->currentText(), QStringLiteral("5"));
        // Mapped to another port number from there, without typing it again.
        d.PortCombo->setCurrentIndex(5);
        QTest::keyClick(&d, Qt::Key_N, Qt::AltModifier);
        QTest::keyClick(d.UrlEdit, Qt::Key_Return);
        EXPECT_EQ(MappedDevicePath(6), url);

        // "not checked" is the longest state a row shows before a check.
        const int stateColumn = 2;
        ASSERT_EQ(d.DeviceList->headerItem()->text(stateColumn), QStringLiteral("State"));
        for (const char* state : {"not checked"})
            // The text and the cell's margins on both sides, as the style lays
            // out a row's text (the focus frame's margin and one pixel each).
            EXPECT_LE(
                d.DeviceList->fontMetrics().horizontalAdvance(QString::fromLatin1(state))
                    + 2 * (d.DeviceList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, d.DeviceList) + 1),
                d.DeviceList->columnWidth(stateColumn))
                << state;
    });
    EXPECT_TRUE(Ui.Boxes.empty());
}

}  // namespace
