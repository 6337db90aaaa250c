// The app's shared formatters, as plain functions and as the QML singleton `Format`
// (`Format.bytes(n)`, `Format.clockTime(ms, withDate)`, `Format.chartValue(v, unit)`).
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace vorn {

// Sizes as File Explorer and Task Manager show them, the rule of the engine's texts: below 1024 "1023 B",
// then steps of 1024 with one decimal (halves to the even digit) and "KB" to "TB": "500.0 MB", "1.0 GB".
// A negative count keeps its "-".
QString formatBytes(qint64 bytes);
// A count and its noun: "1 sample", "0 samples", "2 samples" (the plural adds "s").
QString countText(qint64 count, const QString& noun);
// Local time as "HH:mm"; with `date` "Mar 5, 09:07", and "Mar 5, 2025, 09:07" when the moment is not in the
// current local year. Every page and the engine's texts write moments this one way.
QString formatClockTime(qint64 ms, bool date = false);
// The clock "the current year" is read from: the system's, or a fixed moment (tests; nullopt puts the system's
// back). Any thread.
void setFormatNow(std::optional<qint64> fixedNowMs);
// A chart value: bytes through formatBytes of the rounded value; otherwise one decimal below 10, none from
// 10 up, then "%".
QString formatChartValue(double value, const QString& unit);
// `x` with `decimals` decimals, "." as the point, no separators; a value that is not finite as "0".
QString fixed(double x, int decimals);

class Format : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString bytes(double count) const;
    Q_INVOKABLE QString clockTime(double ms, bool date = false) const;
    Q_INVOKABLE QString chartValue(double value, const QString& unit) const { return formatChartValue(value, unit); }
    Q_INVOKABLE QString fixed(double x, int decimals) const { return vorn::fixed(x, decimals); }
};

}  // namespace vorn
