/*
 * Turns byte counts, moments and chart values into the app's display texts. formatBytes,
 * formatClockTime and fixed build the strings; formatChartValue chooses between bytes and percent,
 * and Format::bytes and Format::clockTime bring QML's doubles to qint64 first, with a non-finite
 * value taken as 0. The one shared state is gFixedNow, which setFormatNow writes and
 * formatClockTime reads to decide whether the year is shown.
 */
#include "design/format.h"

#include <QDateTime>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace vorn {

QString fixed(double x, int decimals) {
    if (!std::isfinite(x)) x = 0;
    QString t = QString::number(x, 'f', decimals);
    if (t.startsWith(u'-')) {  // no "-0.0"
        // -0.04 at one decimal prints as "-0.0": no digit but 0 follows, so the sign goes. "-0.1"
        // keeps it.
        bool zero = true;
        for (QChar c : QStringView(t).mid(1))
            if (c != u'0' && c != u'.') zero = false;
        if (zero) t.remove(0, 1);
    }
    return t;
}

QString formatBytes(qint64 bytes) {
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    // Negated as unsigned, since the magnitude of the lowest qint64 (2^63) does not fit a qint64.
    const quint64 count = bytes < 0 ? quint64(0) - static_cast<quint64>(bytes) : static_cast<quint64>(bytes);
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    if (count < 1024) return sign + QString::number(count) + QStringLiteral(" B");
    double q = static_cast<double>(count) / 1024.0;
    int divisions = 1;
    // The cap of 4 keeps the index within units: 2048 TB stays "2048.0 TB".
    while (q >= 1024.0 && divisions < 4) {
        q /= 1024.0;
        ++divisions;
    }
    // to_chars rounds the exact value, halves to even, as the engine's texts do.
    char buf[64];
    // 1280 bytes is exactly 1.25 KB and gives "1.2 KB". to_chars writes no terminator, so the
    // length comes from res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed, 1);
    return sign + QString::fromLatin1(buf, res.ptr - buf) + u' ' + QLatin1String(units[divisions - 1]);
}

QString countText(qint64 count, const QString& noun) {
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

namespace {
// Stands for "no fixed moment", so one atomic holds both the choice of clock and its value.
constexpr qint64 kSystemClock = std::numeric_limits<qint64>::min();
std::atomic<qint64> gFixedNow{kSystemClock};
}  // namespace

void setFormatNow(std::optional<qint64> fixedNowMs) {
    gFixedNow.store(fixedNowMs.value_or(kSystemClock), std::memory_order_relaxed);
}

QString formatClockTime(qint64 ms, bool date) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QString clock = QStringLiteral("%1:%2").arg(t.time().hour(), 2, 10, QLatin1Char('0')).arg(t.time().minute(), 2, 10, QLatin1Char('0'));
    if (!date) return clock;
    const qint64 fixedNow = gFixedNow.load(std::memory_order_relaxed);
    const qint64 now = fixedNow == kSystemClock ? QDateTime::currentMSecsSinceEpoch() : fixedNow;
    const QString day = QStringLiteral("%1 %2, ").arg(QLatin1String(months[t.date().month() - 1])).arg(t.date().day());
    if (QDateTime::fromMSecsSinceEpoch(now).toLocalTime().date().year() == t.date().year()) return day + clock;
    return day + QString::number(t.date().year()) + QStringLiteral(", ") + clock;
}

QString formatChartValue(double value, const QString& unit) {
    if (unit == QLatin1String("bytes")) {
        double r = std::isfinite(value) ? std::round(value) : 0;
        // Kept inside the qint64 range (about 9.22e18), because casting a double beyond it is
        // undefined.
        if (r > 9.2e18) r = 9.2e18;
        if (r < -9.2e18) r = -9.2e18;
        return formatBytes(static_cast<qint64>(r));
    }
    // The decimals follow the unrounded value: 9.96 gives "10.0%", 10.4 gives "10%".
    return fixed(value, value < 10 ? 1 : 0) + u'%';
}

QString Format::bytes(double count) const {
    if (!std::isfinite(count)) count = 0;
    if (count > 9.2e18) count = 9.2e18;
    if (count < -9.2e18) count = -9.2e18;
    return formatBytes(static_cast<qint64>(std::llround(count)));
}

QString Format::clockTime(double ms, bool date) const {
    return formatClockTime(std::isfinite(ms) ? static_cast<qint64>(std::llround(ms)) : 0, date);
}

}  // namespace vorn
