// On Windows the chosen file's name has the platform's backslashes, though
// Qt's dialog gives forward slashes.
#include "tests/support/GuiTest.h"
#include "widgets/OpenDialog.h"

namespace {

using OpenDialogNamesTest = TGuiTest;

TEST_F(OpenDialogNamesTest, NamesTheFileWithBackslashes)
{
    const struct {
        QString Given;
        QString Named;
    } cases[] = {
        {QStringLiteral("C:/data/capture.bin"), QStringLiteral("C:\\data\\capture.bin")},
        {QStringLiteral("C:\\data\\capture.bin"), QStringLiteral("C:\\data\\capture.bin")},
        {QStringLiteral("//server/share/a b.bin"), QStringLiteral("\\\\server\\share\\a b.bin")},
    };
    for (const auto& c : cases) {
        TOpenDialog dialog;
        Ui.FileAnswers.push_back(c.Given);
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.FileName, c.Named) << c.Given.toStdString();
    }
}

}  // namespace
