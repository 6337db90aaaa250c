// The one redaction that every text leaving the machine in a feedback report passes through: known personal
// values first (the home folder in both slash styles, the data folder, the user and computer names), then
// secrets written as key=value or as an Authorization header, then paths of every form, e-mail addresses
// and long token-like runs. Pure functions, safe from any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace vorn {

struct RedactionContext {
    // Folders whose every spelling (either slash, any case) becomes "[path removed]" with what follows them.
    QStringList folders;
    // Names that become "[name removed]" wherever they stand as a whole word, in any case.
    QStringList names;

    // The signed-in user's home folder, user name and computer name, and the app's data folder.
    static RedactionContext fromSystem(const QString& dataFolder);
};

QString redactSupportText(const QString& text, const RedactionContext& context);

}  // namespace vorn
