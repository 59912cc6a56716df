// The record strip where it is narrow (right of the Record page's buttons):
// the part name and the count each keep a line of their own, readable, and
// what finds no room is left out, never a cut through every fact at once.

#include "dialogs/ProgressStrip.h"
#include "tests/support/GuiTest.h"
#include "widgets/Forms.h"

#include <QFrame>

namespace {

class ProgressStripLinesTest : public TGuiTest {
protected:
    void SetUp() override
    {
        TGuiTest::SetUp();
        LinesPanel.setFont(DialogFont());
        LinesPanel.resize(565, 42);
        LinesPanel.setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        LinesPanel.show();
    }

    QFrame LinesPanel;
};

TEST_F(ProgressStripLinesTest, ANarrowRecordStripShowsThePartNameAndTheCountOnLinesOfTheirOwn)
{
    const QString name = QStringLiteral("cap1-0002-20261216T153000Z.bin");
    const QString line = name + QStringLiteral(" - 1,234,567 bytes saved - 11.5 KB/s");
    TProgressStrip strip(&LinesPanel, 0, false, QStringLiteral("Record progress"));
    const QFontMetrics metrics = strip.TextLabel->fontMetrics();
    const QString count = QStringLiteral("1,234,567 bytes saved");
    const QString countAndRate = count + QStringLiteral(" - 11.5 KB/s");
    const int countWidth = metrics.horizontalAdvance(count);
    ASSERT_LT(countWidth, metrics.horizontalAdvance(name));
    const struct {
        int Width;  // of the strip
        QStringList Expected;  // the lines shown; the name's line only checked below when empty
    } cases[] = {
        // Room for all: one line, as before.
        {metrics.horizontalAdvance(line) + 20, {line}},
        // Room for the name, and for the count with the rate beside it.
        {std::max(metrics.horizontalAdvance(name), metrics.horizontalAdvance(countAndRate)) + 4, {name, countAndRate}},
        // Narrower than the name: cut in its middle; the count still whole, the
        // rate finds no line.
        {countWidth + 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        LinesPanel.resize(c.Width + 8, 42);
        strip.Show(-1, line);
        const QStringList shown = strip.TextLabel->text().split(QLatin1Char('\n'));
        if (!c.Expected.isEmpty()) {
            EXPECT_EQ(shown, c.Expected);
        } else {
            ASSERT_EQ(shown.size(), 2);
            EXPECT_TRUE(shown[0].startsWith(QStringLiteral("cap1-")));
            EXPECT_TRUE(shown[0].endsWith(QStringLiteral(".bin")));
            EXPECT_EQ(shown[1], count);
        }
        for (const QString& each : shown) {
            EXPECT_LE(metrics.horizontalAdvance(each), strip.TextLabel->width()) << each.toStdString();
        }
        // Every line inside the strip, the whole text for assistive technology.
        EXPECT_GE(strip.TextLabel->y(), 0);
        EXPECT_LE(strip.TextLabel->geometry().bottom(), strip.height());
        EXPECT_EQ(strip.TextLabel->accessibleDescription(), line);
    }

    // A strip with a bar keeps its one line under the bar.
    TProgressStrip played(&LinesPanel, 0, true, QStringLiteral("Playback progress"));
    played.Show(0, line);
    EXPECT_FALSE(played.TextLabel->text().contains(QLatin1Char('\n')));
}

TEST_F(ProgressStripLinesTest, FitLinesCutsALongFactAndLeavesOutWhatFindsNoLine)
{
    const QFontMetrics metrics(DialogFont());
    const QString text = QStringLiteral("a-very-long-part-name-0002.bin - 12 bytes saved - 1 B/s");
    const int width = metrics.horizontalAdvance(QStringLiteral("12 bytes saved")) + 2;
    const QStringList lines = TProgressStrip::FitLines(text, metrics, width, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("a-very")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(".bin")));
    EXPECT_EQ(lines[1], QStringLiteral("12 bytes saved"));
    EXPECT_EQ(TProgressStrip::FitLines(text, metrics, 10000, 2), QStringList{text});
    EXPECT_EQ(TProgressStrip::FitLines(text, metrics, width, 1).size(), 1);
    // No room at all: nothing readable, but nothing past the strip either.
    for (const QString& each : TProgressStrip::FitLines(text, metrics, 0, 2))
        EXPECT_LE(metrics.horizontalAdvance(each), 0);
}

}  // namespace
