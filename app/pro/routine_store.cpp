/*
 * Reads and writes the list of routines as one JSON file. load() fetches the text and parse()
 * turns it into routines, counting the entries it has to leave out; save() writes the members back
 * in a fixed order through text(). A mistyped field throws ReplyTypeError, which parse() catches
 * entry by entry. Since text() writes only the routines it is given, a caller has to check
 * damaged() after loading, before it saves over the file.
 */
#include "pro/routine_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "engine/atomic_file.h"
#include "engine/engine_errors.h"
#include "pro/json_text.h"

namespace vorn {
namespace {

using jsontext::textForm;
using jsontext::optionalText;

// Title and state take any kind of value through textForm(), so 7 reads as "7". An actionId of
// another kind than text or null throws, and that drops the whole routine, not just this step.
RoutineStepResult readStep(const QJsonObject& o) {
    RoutineStepResult s;
    s.title = textForm(o.value(QStringLiteral("title")));
    s.state = textForm(o.value(QStringLiteral("state")));
    s.actionId = optionalText(o, "actionId");
    // Only a JSON true counts; 1, "true" and a missing member all read as false without an error.
    s.undone = o.value(QStringLiteral("undone")) == QJsonValue(true);
    const QJsonValue ba = o.value(QStringLiteral("beforeAfter"));
    if (ba.isObject()) s.beforeAfter = BeforeAfter::fromJson(ba.toObject());
    return s;
}

// One routine, or nothing when it has no text id and name; a mistyped field throws.
std::optional<Routine> readRoutine(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    if (!o.value(QStringLiteral("id")).isString() || !o.value(QStringLiteral("name")).isString()) return std::nullopt;
    Routine r;
    r.id = o.value(QStringLiteral("id")).toString();
    r.name = o.value(QStringLiteral("name")).toString();
    const QJsonValue checks = o.value(QStringLiteral("checks"));
    if (!checks.isUndefined() && !checks.isNull() && !checks.isArray())
        throw ReplyTypeError(QStringLiteral("\"checks\" is not a list"));
    // For absent or null checks toArray() gives an empty list. A key the catalogue does not know
    // is left out quietly: the routine stays and is not counted as dropped.
    for (const QJsonValue& c : checks.toArray())
        if (CareCheck::byKey(textForm(c))) r.checks << textForm(c);
    r.onOpen = o.value(QStringLiteral("onOpen")) == QJsonValue(true);
    r.lastOfferedDay = optionalText(o, "lastOfferedDay");
    const QJsonValue run = o.value(QStringLiteral("lastRun"));
    // A last run without a numeric time is ignored and the routine is kept. Once the time is
    // there, "steps" of a wrong kind drops the routine.
    if (run.isObject() && run.toObject().value(QStringLiteral("atMs")).isDouble()) {
        const QJsonObject ro = run.toObject();
        RoutineRun lr;
        lr.atMs = qint64(ro.value(QStringLiteral("atMs")).toDouble());
        const QJsonValue steps = ro.value(QStringLiteral("steps"));
        if (!steps.isUndefined() && !steps.isNull() && !steps.isArray())
            throw ReplyTypeError(QStringLiteral("\"steps\" is not a list"));
        for (const QJsonValue& s : steps.toArray())
            if (s.isObject()) lr.steps << readStep(s.toObject());
        r.lastRun = lr;
    }
    return r;
}

QByteArray stepText(const RoutineStepResult& s) {
    return jsontext::object({{"title", jsontext::value(s.title)},
                             {"state", jsontext::value(s.state)},
                             {"actionId", jsontext::textOrNull(s.actionId)},
                             {"undone", jsontext::value(s.undone)},
                             {"beforeAfter", s.beforeAfter ? s.beforeAfter->toJson() : QByteArrayLiteral("null")}});
}

// The member names here and in stepText() have to match those that readRoutine() and readStep()
// look up, so a new field goes into both sides. No last run is written as null, which reads back
// as none.
QByteArray routineText(const Routine& r) {
    QByteArray run = "null";
    if (r.lastRun) {
        QList<QByteArray> steps;
        for (const RoutineStepResult& s : r.lastRun->steps) steps << stepText(s);
        run = jsontext::object({{"atMs", QByteArray::number(r.lastRun->atMs)}, {"steps", jsontext::array(steps)}});
    }
    QList<QByteArray> checks;
    for (const QString& c : r.checks) checks << jsontext::value(c);
    return jsontext::object({{"id", jsontext::value(r.id)},
                             {"name", jsontext::value(r.name)},
                             {"checks", jsontext::array(checks)},
                             {"onOpen", jsontext::value(r.onOpen)},
                             {"lastOfferedDay", jsontext::textOrNull(r.lastOfferedDay)},
                             {"lastRun", run}});
}

}  // namespace

const QList<CareCheck>& CareCheck::all() {
    // Built once at first use and const from then on, so the pointers byKey() hands out stay
    // valid.
    static const QList<CareCheck> checks = {
        {QStringLiteral("storage"), QStringLiteral("Safe storage cleanup"),
         QStringLiteral("Move safe, rebuildable files (such as caches) to the holding folder."), QStringLiteral("cleanup.move")},
        {QStringLiteral("login"), QStringLiteral("Login items"),
         QStringLiteral("Turn off startup items that slow down logging in."), QStringLiteral("optimize.startup.disable"),
         false},
    };
    return checks;
}

const CareCheck* CareCheck::byKey(const QString& key) {
    for (const CareCheck& c : all())
        if (c.key == key) return &c;
    return nullptr;
}

RoutineStore::RoutineStore(const QString& dataDir)
    : path_(dataDir.isEmpty() ? QString() : QDir(dataDir).filePath(QStringLiteral("pro/routines.json"))) {}

RoutineLoad RoutineStore::parse(const QByteArray& text) {
    RoutineLoad out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    // Broken JSON and sound JSON of another kind, such as {}, are treated alike: no routine is
    // taken from it.
    if (err.error != QJsonParseError::NoError || !doc.isArray()) {
        out.unreadable = true;
        return out;
    }
    // One bad entry costs only that entry.
    for (const QJsonValue& v : doc.array()) {
        // For a list of one good routine and the number 5, this gives one routine and dropped = 1,
        // so damaged() is true although the text itself parsed.
        try {
            if (std::optional<Routine> r = readRoutine(v)) out.routines << *r;
            else ++out.dropped;
        } catch (const ReplyTypeError&) {
            ++out.dropped;
        }
    }
    return out;
}

RoutineLoad RoutineStore::load() const {
    // Whatever stands at the name and is not a readable file (a link, a pipe, a folder, an oversized file) is
    // unreadable, and set aside like bad text.
    if (path_.isEmpty()) return {};
    const StateFileText read = readStateFile(path_, kListStateFileLimit);
    // A missing file is an ordinary empty start and not damage. One that is present but gives no
    // text is reported as unreadable, so that the caller can keep it aside.
    if (read.absent) return {};
    if (!read.text) return {{}, true, 0};
    return parse(*read.text);
}

std::optional<QString> RoutineStore::setAside() const {
    if (path_.isEmpty()) return std::nullopt;
    return setFileAside(path_);
}

QByteArray RoutineStore::text(const QList<Routine>& routines) {
    QList<QByteArray> items;
    for (const Routine& r : routines) items << routineText(r);
    return jsontext::array(items);
}

bool RoutineStore::save(const QList<Routine>& routines) const {
    if (path_.isEmpty()) return false;
    try {
        writeFileAtomically(path_, text(routines));
        return true;
    } catch (const FileSystemError&) {
        return false;
    }
}

}  // namespace vorn
