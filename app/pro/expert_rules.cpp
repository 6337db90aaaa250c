/*
 * Holds the user's cleanup rules, saves them and filters plans by them. The constructor loads the
 * file once; after that each change copies the current rules, edits the copy and passes it to
 * store(), which puts it in force, writes it and signals. Folders are kept in one normal form with
 * forward slashes, and hides() brings item paths to the same form before comparing. applyTo() is
 * the way a plan passes through the rules, and it also updates the hidden count.
 */
#include "pro/expert_rules.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "engine/atomic_file.h"
#include "engine/engine_errors.h"
#include "engine/ordered_json.h"

namespace vorn {

namespace {

// ASCII letters only; QChar::isLetter would also accept letters that cannot name a drive.
bool isDriveLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A number of at least 0, cut to a whole number; anything else is 0.
qint64 wholeOrZero(const QJsonValue& v) {
    if (!v.isDouble()) return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < 0) return 0;
    // The cap comes before the conversion, because turning a double beyond the range of qint64
    // into one is undefined. So 7.9 gives 7, -3 gives 0 and 1e300 gives 9000000000000000.
    return d >= 9.0e15 ? qint64(9'000'000'000'000'000) : qint64(std::trunc(d));
}

}  // namespace

QByteArray ExpertRules::toJson() const {
    return OrderedJson{{QStringLiteral("excluded"), QJsonArray::fromStringList(excluded)},
                       {QStringLiteral("minBytes"), double(minBytes)},
                       {QStringLiteral("minAgeDays"), double(minAgeDays)}}
        .toJson();
}

QString normalizeExclusion(const QString& text) {
    QString t = text.trimmed();
    t.replace(u'\\', u'/');
    while (t.size() > 1 && t.endsWith(u'/')) t.chop(1);
    return t;
}

std::optional<QString> validateExclusion(const QString& text) {
    const QString t = normalizeExclusion(text);
    if (t.isEmpty()) return QStringLiteral("Enter the full path of a folder.");
    // A drive root has lost its slash in normalising, so "C:\" arrives as "C:". The length is
    // tested first, which keeps the indexing in range.
    const bool driveRoot = (t.size() == 2 || (t.size() == 3 && t[2] == u'/')) && isDriveLetter(t[0]) && t[1] == u':';
    if (t == QLatin1String("/") || driveRoot) return QStringLiteral("That would exclude the whole disk. Pick a folder.");
    // The slash after the colon is required: "C:Projects" is relative to the drive's current
    // folder and is refused.
    const bool drivePath = t.size() >= 3 && isDriveLetter(t[0]) && t[1] == u':' && t[2] == u'/';
    if (!t.startsWith(u'/') && !drivePath)
        return QStringLiteral("Use the full path, starting with a drive letter or / (for example C:\\Users\\you\\Projects).");
    // Paths are later compared as text, so a folder with ".." in it would not match the items it
    // means. Only a whole part counts; a name like "a..b" is accepted.
    if (t.split(u'/').contains(QStringLiteral("..")))
        return QStringLiteral("Remove the \"..\" parts and give the full path.");
    return std::nullopt;
}

RulesRead readExpertRules(const QByteArray& text) {
    RulesRead out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        out.damaged = true;
        return out;
    }
    const QJsonObject o = doc.object();
    // Missing is fine and gives an empty list, but an explicit null counts as damage, being
    // neither undefined nor an array.
    const QJsonValue excluded = o.value(QStringLiteral("excluded"));
    // A folder list of another kind would be lost for good by the next save.
    if (!excluded.isUndefined() && !excluded.isArray()) {
        out.damaged = true;
        return out;
    }
    // validateExclusion returns a refusal, so the negation means the folder is acceptable. The
    // normal form is stored, since hides() compares against it without normalising again.
    for (const QJsonValue& v : excluded.toArray())
        if (v.isString() && !validateExclusion(v.toString())) out.rules.excluded.append(normalizeExclusion(v.toString()));
    out.rules.minBytes = wholeOrZero(o.value(QStringLiteral("minBytes")));
    out.rules.minAgeDays = wholeOrZero(o.value(QStringLiteral("minAgeDays")));
    return out;
}

ExpertRulesStore::ExpertRulesStore(QString file, Clock clock, QObject* parent)
    : QObject(parent), file_(std::move(file)), clock_(std::move(clock)) {
    load();
}

qint64 ExpertRulesStore::now() const { return clock_ ? clock_() : QDateTime::currentSecsSinceEpoch(); }

void ExpertRulesStore::load() {
    if (file_.isEmpty()) return;
    // A link, a pipe, a folder or an oversized file at the name is damaged like bad text: set aside below.
    const StateFileText read = readStateFile(file_, kListStateFileLimit);
    if (read.absent) return;
    // An unreadable file and damaged text both fall through to the part below, with rules_ still
    // at its defaults.
    if (read.text) {
        RulesRead r = readExpertRules(*read.text);
        if (!r.damaged) {
            rules_ = r.rules;
            return;
        }
    }
    // Kept beside the rules, so that the next change does not write over what the user had.
    if (const std::optional<QString> kept = setFileAside(file_)) {
        notice_ = QStringLiteral("Your cleanup rules could not be read, so none apply now. The damaged file was kept as ") +
                  *kept + QStringLiteral(".");
    } else {
        notice_ = QStringLiteral("Your cleanup rules could not be read, so none apply now. Vorn could not keep the "
                                 "damaged file aside, so the next change replaces it.");
    }
}

void ExpertRulesStore::store(ExpertRules rules) {
    // The new rules apply at once, whether or not the write succeeds.
    rules_ = std::move(rules);
    if (!file_.isEmpty()) {
        QString why;
        try {
            writeFileAtomically(file_, rules_.toJson());
        } catch (const FileSystemError& e) {
            why = e.message();
        }
        // A successful save also clears the message of an earlier failure.
        saveError_ = why.isEmpty() ? QString()
                                   : QStringLiteral("Vorn could not save your cleanup rules (") + why +
                                         QStringLiteral("). They apply until Vorn closes.");
    }
    // Sent last, so that whoever reads the properties now sees the new rules and the matching save
    // error together.
    emit changed();
}

QString ExpertRulesStore::addExclusion(const QString& text) {
    if (auto refusal = validateExclusion(text)) return *refusal;
    const QString folder = normalizeExclusion(text);
    // Looked up before the limit is tested, so adding a folder that is already listed succeeds
    // even with 50 in the list. Case is ignored, as it is in hides().
    for (const QString& f : rules_.excluded)
        if (f.compare(folder, Qt::CaseInsensitive) == 0) return {};
    if (rules_.excluded.size() >= kMaxExcludedFolders) return QStringLiteral("You can exclude up to 50 folders.");
    ExpertRules next = rules_;
    next.excluded.append(folder);
    store(std::move(next));
    return {};
}

void ExpertRulesStore::removeExclusion(const QString& folder) {
    ExpertRules next = rules_;
    // Matches the exact stored text, case included, so the caller passes an entry as `excluded`
    // gives it.
    next.excluded.removeAll(folder);
    store(std::move(next));
}

void ExpertRulesStore::setMinBytes(double bytes) {
    ExpertRules next = rules_;
    // Starts from "any size" and changes only on an exact match: 1048576 is kept, while 1000000
    // ends as 0.
    next.minBytes = 0;
    for (qint64 n : kRuleSizeChoices)
        if (double(n) == bytes) next.minBytes = n;
    store(std::move(next));
}

void ExpertRulesStore::setMinAgeDays(double days) {
    ExpertRules next = rules_;
    // Same pattern as for sizes: 30 is kept, 45 ends as 0.
    next.minAgeDays = 0;
    for (qint64 n : kRuleAgeChoices)
        if (double(n) == days) next.minAgeDays = n;
    store(std::move(next));
}

void ExpertRulesStore::reset() { store(ExpertRules{}); }

bool ExpertRulesStore::hides(const CleanupItem& item) const {
    if (rules_.isDefault()) return false;
    // Lower case and forward slashes on both sides, so "C:\Work\a.txt" is found under the rule
    // "c:/work".
    const QString path = QString(item.path).replace(u'\\', u'/').toLower();
    for (const QString& f : rules_.excluded) {
        const QString folder = f.toLower();
        // The added slash confines the match to whole folder names: "C:/Work" hides "C:/Work/a"
        // but not "C:/Workshop/a".
        if (path == folder || path.startsWith(folder + u'/')) return true;
    }
    // An item of exactly the smallest size is still shown.
    if (rules_.minBytes >= 1 && item.bytes < rules_.minBytes) return true;
    if (rules_.minAgeDays == 0) return false;
    // Once an age is set, an item without a known time is hidden, as its age cannot be shown to
    // suffice. For 7 days the bound is 604800 seconds: an item 604799 seconds old is hidden, one
    // 604800 seconds old is not.
    return !(item.mtime && now() - *item.mtime >= rules_.minAgeDays * 86'400);
}

CleanupPlan ExpertRulesStore::applyTo(const CleanupPlan& plan) {
    const int before = hiddenCount_;
    // Both ways out go through this, so the count belongs to the latest plan and the signal is
    // sent only when the number differs from the previous one.
    auto finish = [&](int hidden) {
        hiddenCount_ = hidden;
        if (hiddenCount_ != before) emit hiddenCountChanged();
    };
    if (rules_.isDefault()) {
        finish(0);
        return plan;
    }
    QList<CleanupItem> kept;
    for (const CleanupItem& i : plan.items)
        if (!hides(i)) kept.append(i);
    finish(int(plan.items.size() - kept.size()));
    if (kept.size() == plan.items.size()) return plan;
    CleanupPlan out = plan;
    out.items = kept;
    // Set to zero and not removed, so a category whose items are all hidden stays in the plan.
    // With 300 bytes in one category and 50 in another, hiding the only item of the second leaves
    // totals of 300 and 0.
    for (auto it = out.totals.begin(); it != out.totals.end(); ++it) it.value() = 0;
    for (const CleanupItem& i : kept) out.totals[i.category] += i.bytes;
    return out;
}

// Built from the same array that setMinBytes accepts, so a value picked from this list is stored
// as it is.
QVariantList ExpertRulesStore::sizeChoices() const {
    QVariantList out;
    for (qint64 n : kRuleSizeChoices)
        out << QVariantMap{{"value", n},
                           {"label", n == 0 ? QStringLiteral("Any size") : QStringLiteral("At least ") + formatDecimal(n)}};
    return out;
}

QVariantList ExpertRulesStore::ageChoices() const {
    QVariantList out;
    for (qint64 n : kRuleAgeChoices) {
        // 365 has a label of its own to read as a year; the other ages are given in days.
        const QString label = n == 0     ? QStringLiteral("Any age")
                              : n == 365 ? QStringLiteral("Older than 1 year")
                                         : QStringLiteral("Older than %1 days").arg(n);
        out << QVariantMap{{"value", n}, {"label", label}};
    }
    return out;
}

}  // namespace vorn
