#pragma once
// Each settings test gets a store bound to a file in its own folder, and a
// point as the decimal separator unless it says otherwise.

#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "settings/LoggerTypes.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

class TSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSavedSeparator = DecimalSeparator();
        SetDecimalSeparator('.');
        CreateSettingsIni(Path());
    }
    void TearDown() override
    {
        FreeSettingsIni();
        SetDecimalSeparator(FSavedSeparator);
    }

    std::string Path() const { return FFolder.File("wirescribe.ini"); }

    void WriteIni(const std::string& text) const { WriteText(Path(), text); }
    std::string ReadIni() const { return ReadText(Path()); }

    TTempFolder FFolder;

private:
    char FSavedSeparator = '.';
};
