#pragma once
// Fixture of every GUI test: the settings store bound to an INI file of the
// test's own, a device resolver that sends every port not mapped in that
// file's [Devices] section to a path that does not exist, scripted UI
// services, and an end request that is recorded instead of ending the test.

#include "tests/support/ScriptedUi.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

class TGuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString IniPath() const;
    bool IniExists() const;
    void WriteIni(const QString& text);
    // The file's text; empty when there is no file.
    QString ReadIni() const;

    QTemporaryDir TempDir;
    TScriptedUi Ui;
    // How often the program was asked to end (Application().Terminate).
    int EndCount = 0;
};

// Handles window events until `condition` holds; false after `timeoutMs`.
bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// A resolver for tests: the INI mapping, or "/nonexistent/COM<n>".
std::string TestDeviceResolver(int32_t portNbr);
