// The app's shared formatters, as plain functions and as the QML singleton `Format`
// (`Format.bytes(n)`, `Format.clockTime(ms, withDate)`, `Format.chartValue(v, unit)`).
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace vorn {

// Bytes in steps of 1000: "999 B", "1.5 KB", ..., never beyond "TB".
QString formatBytes(qint64 bytes);
// Local time as "HH:mm"; with `date` "Mar 5, 09:07".
QString formatClockTime(qint64 ms, bool date = false);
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
