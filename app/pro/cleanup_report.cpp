/*
 * Makes one report at a time: make() raises the busy mark, defers the reader through a zero timer,
 * and shows whatever sentence results as the error text.
 */
#include "pro/cleanup_report.h"

#include <QTimer>

namespace vorn {

void CleanupReportModel::make() {
    if (busy_) return;
    busy_ = true;
    error_.clear();
    emit changed();
    QTimer::singleShot(0, this, [this] {
        try {
            error_ = read ? read()
                          : QStringLiteral("Cleanup history is not available in this edition of Vorn, so there is nothing to report.");
        } catch (...) {
            error_ = QStringLiteral("Vorn could not read its cleanup history just now. Nothing was changed. Try again.");
        }
        // Reached after a throw too, so a failed read does not block the next press.
        busy_ = false;
        emit changed();
    });
}

}  // namespace vorn
