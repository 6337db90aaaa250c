#include "feedback/redaction.h"

#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

namespace vorn {
namespace {

using Re = QRegularExpression;

// A path runs on through blanks (Windows folder names hold them) and stops at a line end, a quote, a
// character no path may hold, or a comma, semicolon or closing bracket followed by a blank or the end.
const QString kPathTail = QStringLiteral(R"((?:[^\r\n"'`<>|*?,;)\]]|[,;)\]](?!\s|$))*)");

QString slashForm(QString path, QChar slash) {
    path.replace(QLatin1Char('\\'), slash);
    path.replace(QLatin1Char('/'), slash);
    while (path.size() > 1 && path.endsWith(slash)) path.chop(1);
    return path;
}

QString replaceAll(QString text, const Re& re, const QString& with) { return text.replace(re, with); }

}  // namespace

RedactionContext RedactionContext::fromSystem(const QString& dataFolder) {
    RedactionContext context;
    context.folders << QDir::homePath();
    if (!dataFolder.isEmpty()) context.folders << dataFolder;
    for (const char* var : {"USERNAME", "USER"}) {
        QString name = qEnvironmentVariable(var);
        if (!name.isEmpty()) context.names << name;
    }
    context.names << QSysInfo::machineHostName();
    return context;
}

QString redactSupportText(const QString& text, const RedactionContext& context) {
    QString out = text;

    // Known values, longest first so that a data folder inside the home folder goes as one path.
    QStringList folders;
    for (const QString& folder : context.folders) {
        if (folder.size() < 2) continue;  // never the root alone
        folders << slashForm(folder, QLatin1Char('/')) << slashForm(folder, QLatin1Char('\\'));
    }
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders) {
        Re re(Re::escape(folder) + QStringLiteral(R"((?![\w.\-])(?:[\\/])") + kPathTail + QStringLiteral(")?"),
              Re::CaseInsensitiveOption);
        out = replaceAll(out, re, QStringLiteral("[path removed]"));
    }
    // Secrets written as a header or as key=value; the key stays so the reader knows what was there.
    static const Re authorization(QStringLiteral(R"(\b(Authorization|Proxy-Authorization)(\s*[:=]\s*)(?:(Bearer|Basic|Token|Digest)\s+)?[^\s,;"']+)"),
                                  Re::CaseInsensitiveOption);
    out = replaceAll(out, authorization, QStringLiteral("\\1\\2[secret removed]"));
    static const Re bearer(QStringLiteral(R"(\b(Bearer)\s+[A-Za-z0-9._~+/=\-]+)"), Re::CaseInsensitiveOption);
    out = replaceAll(out, bearer, QStringLiteral("\\1 [secret removed]"));
    static const Re keyValue(
        QStringLiteral(R"(\b((?:[\w\-]*[_\-])?(?:password|passwd|pwd|secret|token|api[_\-]?key|access[_\-]?key|auth)(?:[_\-][\w\-]*)?)(\s*[=:]\s*)(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s,;&"']+))"),
        Re::CaseInsensitiveOption);
    out = replaceAll(out, keyValue, QStringLiteral("\\1\\2[secret removed]"));

    // Paths: a home folder written with slashes, a UNC or device path, a drive path, any other slash path.
    static const Re homeSlash(QStringLiteral(R"(/(?:Users|home)/[^\s/]+(?:/\S*)?)"));
    out = replaceAll(out, homeSlash, QStringLiteral("[path removed]"));
    static const Re unc(QStringLiteral(R"(\\\\[^\\/\s"'<>|]+[\\/])") + kPathTail);
    out = replaceAll(out, unc, QStringLiteral("[path removed]"));
    static const Re drive(QStringLiteral(R"([A-Za-z]:[\\/])") + kPathTail);
    out = replaceAll(out, drive, QStringLiteral("[path removed]"));
    static const Re slashPath(QStringLiteral(R"((?<![\w.])/(?:[\w.\-]+/)+[\w.\-]*)"));
    out = replaceAll(out, slashPath, QStringLiteral("[path removed]"));

    static const Re email(QStringLiteral(R"([^\s@<>]+@[^\s@<>]+\.[^\s@<>]+)"));
    out = replaceAll(out, email, QStringLiteral("[email removed]"));
    // Names last among the known values, so that a name inside a path goes with its path.
    for (const QString& name : context.names) {
        if (name.trimmed().size() < 2) continue;
        Re re(QStringLiteral(R"((?<![\w\-]))") + Re::escape(name.trimmed()) + QStringLiteral(R"((?![\w\-]))"),
              Re::CaseInsensitiveOption);
        out = replaceAll(out, re, QStringLiteral("[name removed]"));
    }

    static const Re longRun(QStringLiteral(R"(\b[A-Za-z0-9_\-]{32,}\b)"));
    out = replaceAll(out, longRun, QStringLiteral("[token removed]"));
    // Base64 runs: at least 20 characters that hold a "+" or "/" or end in "=", which the rule above
    // splits; plain hex and word runs below 32 characters stay.
    static const Re base64(QStringLiteral(
        R"((?<![A-Za-z0-9+/=])(?:(?=[A-Za-z0-9+/]*[+/])[A-Za-z0-9+/]{20,}={0,2}|[A-Za-z0-9+/]{20,}={1,2})(?![A-Za-z0-9+/=]))"));
    out = replaceAll(out, base64, QStringLiteral("[token removed]"));
    return out;
}

}  // namespace vorn
