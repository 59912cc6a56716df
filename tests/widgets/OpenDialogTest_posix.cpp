// On Linux the chosen file's name is kept as the dialog gives it.
#include "tests/support/GuiTest.h"
#include "widgets/OpenDialog.h"

namespace {

using OpenDialogNamesTest = TGuiTest;

TEST_F(OpenDialogNamesTest, KeepsTheNameAsGivenEvenWithABackslashInIt)
{
    // A backslash is an ordinary character in a Linux file name.
    for (const QString& name : {QStringLiteral("/data/capture.bin"), QStringLiteral("/data/a\\b.bin")}) {
        TOpenDialog dialog;
        Ui.FileAnswers.push_back(name);
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.FileName, name);
    }
}

}  // namespace
