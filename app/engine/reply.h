// Reading the engine's reply texts: copy and hand back, decode, and the strict and plain readers of members.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include "engine/native_library.h"

namespace vorn {

// Copies a reply as UTF-8 and hands the pointer to `release` (also when the copy fails; the copy failure,
// a FormatError, is thrown after the hand-back). The pointer must not be null.
QString copyAndRelease(char* reply, native::StringFree release);

// Decodes JSON text; not JSON gives FormatError, a top value that is not an object ReplyTypeError.
QJsonObject decodeObject(const QString& text);

// The text form of a JSON value: a text itself, anything else its compact JSON.
QString jsonTextForm(const QJsonValue& value);

// Compact JSON text of an object.
QByteArray encodeJson(const QJsonObject& object);

// The name of a value's JSON kind, as the readers' messages use it.
QString jsonKindName(const QJsonValue& value);

// Strict readers: a missing member or one of another kind fails with the EngineException
// "schema mismatch: field "<key>" expected <kind>, got <kind found>".
QString reqString(const QJsonObject& o, const QString& key);
qint64 reqInt(const QJsonObject& o, const QString& key);  // any number, cut toward zero
double reqDouble(const QJsonObject& o, const QString& key);
bool reqBool(const QJsonObject& o, const QString& key);
QJsonArray reqArray(const QJsonObject& o, const QString& key);
QJsonObject reqObject(const QJsonObject& o, const QString& key);

// Plain casts: a value of another kind fails with ReplyTypeError.
QString castString(const QJsonValue& v);
std::optional<QString> castOptString(const QJsonValue& v);  // null or absent gives nothing
qint64 castWholeInt(const QJsonValue& v);                   // a whole number; 1.5 is refused
qint64 castNumberAsInt(const QJsonValue& v);                // any number, cut toward zero
double castDouble(const QJsonValue& v);
bool castBool(const QJsonValue& v);
QJsonObject castObject(const QJsonValue& v);
QJsonArray castArray(const QJsonValue& v);

// A future that has already failed with `error`.
template <class T>
QFuture<T> failedFuture(const QException& error) {
    QFutureInterface<T> fi;
    fi.reportStarted();
    fi.reportException(error);
    fi.reportFinished();
    return fi.future();
}

// The pool of the engine's background workers: every blocking engine call runs here, never on the UI thread.
QThreadPool* engineWorkers();

template <class F>
auto onWorker(F&& f) {
    return QtConcurrent::run(engineWorkers(), std::forward<F>(f));
}

}  // namespace vorn
