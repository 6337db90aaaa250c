// The UI preferences: whether the first-run note was dismissed and whether the care policy was asked.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace vorn {

// The file's text: exactly {"onboardingSeen":<bool>,"carePolicyAsked":<bool>}, in that order, no spaces.
QByteArray uiPrefsText(bool onboardingSeen, bool carePolicyAsked);

class AppPrefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool onboardingSeen READ onboardingSeen WRITE setOnboardingSeen NOTIFY onboardingSeenChanged)
public:
    using QObject::QObject;
    bool onboardingSeen() const { return onboardingSeen_; }
    bool carePolicyAsked() const { return carePolicyAsked_; }
    // Stores and notifies only when the value differs.
    void setOnboardingSeen(bool seen);

signals:
    void onboardingSeenChanged();

protected:
    virtual void save() = 0;
    bool onboardingSeen_ = false;
    bool carePolicyAsked_ = false;
};

// Kept in ui_prefs.json of the data folder; read once at creation, written whole through a temporary file
// on each change (errors ignored: the value stays in memory).
class FileAppPrefs : public AppPrefs {
    Q_OBJECT
public:
    static std::unique_ptr<FileAppPrefs> inDirectory(const QString& dataDir);
    const QString& path() const { return path_; }

protected:
    void save() override;

private:
    explicit FileAppPrefs(QString path) : path_(std::move(path)) {}
    QString path_;
};

// In memory only (screenshot mode).
class MemoryAppPrefs : public AppPrefs {
    Q_OBJECT
public:
    explicit MemoryAppPrefs(bool onboardingSeen) { onboardingSeen_ = onboardingSeen; }

protected:
    void save() override {}
};

}  // namespace vorn
