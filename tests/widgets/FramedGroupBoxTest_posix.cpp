// The first paint of a group box loads no image plug-in (Qt's own reading
// of the Fusion frame's picture loads them all).
#include "tests/support/GuiTest.h"
#include "widgets/GroupBox.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStyle>
#include <QVersionNumber>

#include <link.h>

#include <cstring>

namespace {

using FramedGroupBoxPluginTest = TGuiTest;

int ImagePluginsLoaded()
{
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/imageformats/")) ++*static_cast<int*>(data);
            return 0;
        },
        &count);
    return count;
}

TEST_F(FramedGroupBoxPluginTest, FirstPaintUnderFusionLoadsNoImagePlugin)
{
    const QVersionNumber version = QLibraryInfo::version();
    if (std::strcmp(QApplication::style()->metaObject()->className(), "QFusionStyle") != 0
        || version.majorVersion() != 6 || version.minorVersion() != 4)
        GTEST_SKIP() << "the frame is drawn here only under Qt 6.4's Fusion style";
    ASSERT_EQ(ImagePluginsLoaded(), 0);
    TGroupBox box(QStringLiteral(" &Bit Rate "), nullptr);
    box.resize(249, 81);
    ASSERT_FALSE(box.grab().isNull());
    EXPECT_EQ(ImagePluginsLoaded(), 0);

    // The style's own reading of the picture, for comparison, loads them.
    QGroupBox plain(QStringLiteral(" &Bit Rate "));
    plain.resize(249, 81);
    ASSERT_FALSE(plain.grab().isNull());
    EXPECT_GT(ImagePluginsLoaded(), 0);
}

}  // namespace
