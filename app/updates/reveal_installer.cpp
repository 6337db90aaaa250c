/*
 * Shows an installer file in the system's file manager, so that the user can run it by hand.
 * install() chooses the program and arguments from the system word given at construction, not from
 * the build's macros, and hands them to the injected runner. systemProgramRunner() supplies a
 * runner that starts a real process and waits for it. The two share one convention: an argument
 * starting with "/select," is quoted differently from the others.
 */
#include "updates/reveal_installer.h"

#include <QDir>
#include <QProcess>

#include "updates/update_errors.h"

namespace vorn {

QString currentOperatingSystemWord() {
#if defined(_WIN32)
    return QStringLiteral("windows");
#elif defined(__APPLE__)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

ProgramRunner systemProgramRunner() {
    return [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProgram(program);
#if defined(_WIN32)
        // explorer.exe reads "/select,<path>" from its raw command line and wants only the path quoted;
        // QProcess's own quoting would wrap the whole argument. Windows paths hold no quote characters.
        QStringList native;
        for (const QString& a : arguments) {
            // The prefix is 8 characters long, so mid(8) is the bare path: /select,C:\My
            // Files\a.exe becomes /select,"C:\My Files\a.exe".
            if (a.startsWith(QLatin1String("/select,")))
                native << QStringLiteral("/select,\"") + a.mid(8) + u'"';
            else
                native << (a.contains(u' ') ? u'"' + a + u'"' : a);
        }
        process.setNativeArguments(native.join(u' '));
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
            args->flags |= 0x08000000;  // CREATE_NO_WINDOW
        });
#else
        process.setArguments(arguments);
#endif
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted(10000))
            throw VornError(QStringLiteral("could not start ") + program + QStringLiteral(": ") + process.errorString());
        // Only a failed start throws; the exit code is not looked at.
        process.waitForFinished(60000);
    };
}

InstallResult RevealInstaller::install(const QString& file) const {
    if (operatingSystem_ == QLatin1String("macos")) {
        run_(QStringLiteral("open"), {QStringLiteral("-R"), file});
    } else if (operatingSystem_ == QLatin1String("windows")) {
        // Prefix and path must stay one argument, because the runner finds the path by that
        // prefix.
        run_(QStringLiteral("explorer.exe"), {QStringLiteral("/select,") + QDir::toNativeSeparators(file)});
    } else {
        throw InstallException(QStringLiteral("no file manager integration on ") + operatingSystem_);
    }
    return InstallResult::revealedForManualInstall;
}

}  // namespace vorn
