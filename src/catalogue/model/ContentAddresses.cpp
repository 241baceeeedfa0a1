#include "ContentAddresses.h"
#include "CatalogueLog.h"

#include <QDebug>
#include <QSet>

namespace dz::content {

bool isPlainFileName(const QString &name)
{
    // "calm..v2" is a plain name; only "." and ".." themselves lead out of the folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            return false;
    // "C:name" is relative to a drive's current folder on Windows; refuse it too.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    return true;
}

std::optional<QString> cachePath(const ContentAddresses &addresses, const QString &folder, const QString &name,
                                 const QString &suffix, const char *recordKind, const QString &recordId,
                                 const char *what)
{
    if (!isPlainFileName(name)) {
        QString line;
        QDebug(&line).nospace() << "[Catalogue] " << recordKind << " " << recordId << ": file name " << name
                                << " of its " << what << " is not a plain file name; the file is unavailable";
        // Paths are asked for again and again (lists, clean-ups): one line per refusal is enough.
        thread_local QSet<QString> logged;
        if (!logged.contains(line)) {
            logged.insert(line);
            qCCritical(lcCatalogue).noquote() << line;
        }
        return std::nullopt;
    }
    return addresses.dataDir + QLatin1Char('/') + folder + QLatin1Char('/') + name + suffix;
}

} // namespace dz::content
