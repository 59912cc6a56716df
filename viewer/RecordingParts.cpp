#include "viewer/RecordingParts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The name's stem and extension as the recorder cuts them: the extension
// from the last dot, unless that dot begins the name.
void SplitName(const QString& name, QString& stem, QString& extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        stem = name;
        extension.clear();
    } else {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
}

const QRegularExpression& PartSuffix()
{
    static const QRegularExpression suffix(QStringLiteral("^(.+)-(\\d{4,})-(\\d{8}T\\d{6}Z)$"));
    return suffix;
}

// The folder part of `fileName` as given ("" when it has none).
QString FolderPrefix(const QString& fileName)
{
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? QString() : fileName.left(slash + 1);
}

}  // namespace

QString ChosenNameOf(const QString& fileName)
{
    const QString folder = FolderPrefix(fileName);
    QString stem, extension;
    SplitName(fileName.mid(folder.size()), stem, extension);
    const QRegularExpressionMatch match = PartSuffix().match(stem);
    return match.hasMatch() ? folder + match.captured(1) + extension : fileName;
}

QStringList RecordingParts(const QString& fileName)
{
    const QString folder = FolderPrefix(fileName);
    const QString chosen = ChosenNameOf(fileName);
    QString chosenStem, extension;
    SplitName(chosen.mid(folder.size()), chosenStem, extension);

    struct TPart {
        qulonglong Number;
        QString Stamp;
        QString Name;
    };
    std::vector<TPart> parts;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Every file, matched by hand: a name may hold wildcard characters.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        QString stem, ext;
        SplitName(name, stem, ext);
        if (ext != extension) continue;
        const QRegularExpressionMatch match = PartSuffix().match(stem);
        if (!match.hasMatch() || match.captured(1) != chosenStem) continue;
        parts.push_back({match.captured(2).toULongLong(), match.captured(3), name});
    }
    std::sort(parts.begin(), parts.end(), [](const TPart& a, const TPart& b) {
        return a.Number != b.Number ? a.Number < b.Number : a.Stamp < b.Stamp;
    });

    QStringList result;
    if (QFileInfo::exists(chosen) || chosen == fileName) result << chosen;
    for (const TPart& part : parts) result << folder + part.Name;
    if (!result.contains(fileName)) result << fileName;
    return result;
}
