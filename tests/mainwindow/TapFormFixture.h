#pragma once
// The main window with its Tap dialog open, on pseudo-terminals (COM ports
// made of socat pairs under wine).

#include "dialogs/TapUnit.h"
#include "tests/mainwindow/MainFormFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QTreeWidget>

#include <string>

class TTapFormTest : public TMainFormTest {
protected:
    TTapForm& OpenTap()
    {
        CreateForm();
        Click(Form->TapBtn);
        EXPECT_TRUE(Form->TapForm);
        EXPECT_TRUE(Form->TapForm->isVisible());
        return *Form->TapForm;
    }

    static void TypeInto(QComboBox* combo, const QString& text)
    {
        QLineEdit* edit = combo->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    static void TypeInto(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    static QString TapLogText(const TTapForm& tap)
    {
        QString text;
        for (int i = 0; i < tap.LogList->count(); ++i) text += tap.LogList->item(i)->text() + QLatin1Char('\n');
        return text;
    }

    QString Recording() const { return TempDir.filePath(QStringLiteral("conversation")); }
    static QByteArray TapFileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Reads what `pty`'s far end receives until it is `count` bytes.
    static bool ReadFarEnd(TPty& pty, std::string& got, size_t count)
    {
        return ProcessEventsUntil([&] {
            got += pty.ReadAvailable();
            return got.size() >= count;
        });
    }
};

// Bytes of every value, in a pattern that shows a lost or moved byte.
inline std::string TapFormPattern(size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return bytes;
}
