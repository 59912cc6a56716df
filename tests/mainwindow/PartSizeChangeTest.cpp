// The part size changed in Record Options while a part is being written:
// the part being written ends at the new size (at once when it holds that
// much already), and so does every later one.

#include "tests/mainwindow/RecPlayFixture.h"

#include "dialogs/RecordOptionsUnit.h"

#include <QTest>

namespace {

class PartSizeChangeTest : public TRecPlayTest {
protected:
    void ChangePartSize(const QString& bytes)
    {
        Ui.ModalScripts.push_back([bytes](TModalForm& form) {
            auto& d = static_cast<TRecordOptionsForm&>(form);
            // The dialog says when the change takes effect.
            EXPECT_TRUE(d.ChangeNoteLabel->text().contains(QStringLiteral("applies at once")));
            d.SplitBytesEdit->setText(bytes);
            QTest::mouseClick(d.OKBtn, Qt::LeftButton);
        });
        Click(Form->RecordOptionsBtn);
        ASSERT_EQ(Form->FRecorder.Options().SplitBytes, bytes.toULongLong());
    }
};

TEST_F(PartSizeChangeTest, ThePartBeingWrittenEndsAtTheNewSize)
{
    const struct {
        const char* NewSize;
        std::string FirstPart;  // what the chosen name holds in the end
    } cases[] = {
        {"8", "abcdef12"},  // larger than the part holds: it fills up to 8
        {"4", "abcdef"},  // smaller: it ends at once, the rest in the next
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.NewSize);
        OpenPortOnPty(TPeer::TMode::Read, QStringLiteral("[RecordOptions]\nSplitBytes=10\n"));
        const QString chosen = PathOf(QStringLiteral("size-%1.bin").arg(QLatin1String(c.NewSize)));
        StartRecording(chosen);
        Pty->Write("abcdef");
        ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 6; }));
        ChangePartSize(QString::fromLatin1(c.NewSize));
        Pty->Write("123456789");
        ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 15; }));
        EXPECT_EQ(ReadFile(chosen), c.FirstPart);
        EXPECT_GE(Form->FRecorder.PartNumber(), 2u);
        Click(Form->StartRecBtn);
        Form.reset();
        Peer.reset();
        Pty.reset();
    }
}

}  // namespace
