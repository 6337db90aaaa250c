// The state of the cleanup report page: a busy mark while a report is made and the last error. This build
// keeps no cleanup history to report on, so making one always ends in the sentence that says so. The step
// runs after the press has been drawn, and not at all once the page (the model's owner) has gone. UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vorn {

class CleanupReportModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    using QObject::QObject;
    // What reading the cleanup history gives: a sentence for the page. It may throw; by default it gives
    // the sentence of this edition.
    std::function<QString()> read;

    bool busy() const { return busy_; }
    QString error() const { return error_; }
    Q_INVOKABLE void make();

signals:
    void changed();

private:
    bool busy_ = false;
    QString error_;
};

}  // namespace vorn
