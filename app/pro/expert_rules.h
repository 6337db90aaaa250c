// Cleanup rules: folders never to offer, a smallest size and a youngest age. They only hide items from the
// plans the cleanup controllers show; they never add an item or relax an engine check, and at their defaults
// every plan passes unchanged. The store keeps them in expert_rules.json (written whole through a temporary
// file and a rename), sets a damaged file aside instead of overwriting it, and says when a save fails.
// UI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "control/cleanup_models.h"

namespace vorn {

struct ExpertRules {
    QStringList excluded;  // normalised folders, in the order added
    qint64 minBytes = 0;   // 0: any size
    qint64 minAgeDays = 0; // 0: any age
    bool isDefault() const { return excluded.isEmpty() && minBytes == 0 && minAgeDays == 0; }
    friend bool operator==(const ExpertRules&, const ExpertRules&) = default;

    // The file's text: {"excluded":[...],"minBytes":n,"minAgeDays":n}, compact, in that order.
    QByteArray toJson() const;
};

// Whole units of the app's one size rule (steps of 1024), so each reads "At least 1.0 MB" and so on.
inline constexpr qint64 kRuleSizeChoices[] = {0, 1LL << 20, 10LL << 20, 100LL << 20, 1LL << 30};
inline constexpr qint64 kRuleAgeChoices[] = {0, 7, 30, 90, 180, 365};
inline constexpr int kMaxExcludedFolders = 50;

// Trimmed, backslashes as slashes, trailing slashes dropped (a lone slash stays).
QString normalizeExclusion(const QString& text);
// The sentence that refuses the text, or nothing when it names a folder the rules may hold.
std::optional<QString> validateExclusion(const QString& text);

// How reading a rules file went.
struct RulesRead {
    ExpertRules rules;
    bool damaged = false;  // the text is no rules object (or its folder list is no list): nothing was kept
};
// Reads the file's text: a field of the wrong kind counts as its default and an invalid folder is dropped,
// each alone.
RulesRead readExpertRules(const QByteArray& text);

class ExpertRulesStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home")
    Q_PROPERTY(QStringList excluded READ excluded NOTIFY changed)
    Q_PROPERTY(double minBytes READ minBytesValue NOTIFY changed)
    Q_PROPERTY(double minAgeDays READ minAgeDaysValue NOTIFY changed)
    Q_PROPERTY(bool isDefault READ isDefault NOTIFY changed)
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY hiddenCountChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)
    Q_PROPERTY(QVariantList sizeChoices READ sizeChoices CONSTANT)
    Q_PROPERTY(QVariantList ageChoices READ ageChoices CONSTANT)

public:
    using Clock = std::function<qint64()>;  // whole Unix seconds

    // `file` empty: the rules live in memory only. Reads the file once; a damaged one is set aside under a
    // name of its own (setFileAside) and `notice` names it. `clock` none: the system clock.
    explicit ExpertRulesStore(QString file, Clock clock = {}, QObject* parent = nullptr);

    const ExpertRules& rules() const { return rules_; }
    QStringList excluded() const { return rules_.excluded; }
    qint64 minBytes() const { return rules_.minBytes; }
    qint64 minAgeDays() const { return rules_.minAgeDays; }
    // As QML reads them.
    double minBytesValue() const { return double(rules_.minBytes); }
    double minAgeDaysValue() const { return double(rules_.minAgeDays); }
    bool isDefault() const { return rules_.isDefault(); }
    int hiddenCount() const { return hiddenCount_; }
    QString notice() const { return notice_; }
    QString saveError() const { return saveError_; }
    QVariantList sizeChoices() const;
    QVariantList ageChoices() const;

    // The refusal sentence, or an empty text when the folder is in the list (also when it already was).
    Q_INVOKABLE QString addExclusion(const QString& text);
    Q_INVOKABLE void removeExclusion(const QString& folder);
    // A value that is not one of the choices stores 0.
    Q_INVOKABLE void setMinBytes(double bytes);
    Q_INVOKABLE void setMinAgeDays(double days);
    Q_INVOKABLE void reset();

    bool hides(const CleanupItem& item) const;
    // The plan without the items the rules hide, with its totals counted again; the same plan when nothing
    // is hidden. Sets hiddenCount.
    CleanupPlan applyTo(const CleanupPlan& plan);

signals:
    void changed();
    void hiddenCountChanged();

private:
    void load();
    void store(ExpertRules rules);
    qint64 now() const;

    QString file_;
    Clock clock_;
    ExpertRules rules_;
    int hiddenCount_ = 0;
    QString notice_;
    QString saveError_;
};

}  // namespace vorn
