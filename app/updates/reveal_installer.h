// Hands a verified installer to the user: the system's file manager opens its folder with the installer
// selected ("explorer.exe /select,<path>" on Windows). Other systems answer that there is no integration.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vorn {

enum class InstallResult { revealedForManualInstall, relaunching };

// Runs a program with arguments and waits for it to end, without a console, its output ignored. Throws
// VornError when it cannot be started.
using ProgramRunner = std::function<void(const QString& program, const QStringList& arguments)>;

// The runner of this build: QProcess, with the argument given to the program exactly as written on Windows.
ProgramRunner systemProgramRunner();
// "windows", "macos" or "linux": the system this build runs on.
QString currentOperatingSystemWord();

class RevealInstaller {
public:
    RevealInstaller(ProgramRunner run, QString operatingSystem)
        : run_(std::move(run)), operatingSystem_(std::move(operatingSystem)) {}
    // Throws InstallException on a system without integration, or the runner's error.
    InstallResult install(const QString& file) const;

private:
    ProgramRunner run_;
    QString operatingSystem_;
};

}  // namespace vorn
