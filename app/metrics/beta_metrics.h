// The nine opt-in usage counters and their file beta_stats.json. Off by default; while off nothing is counted
// and no file is written. The counters hold whole numbers under fixed names, never names, paths or ids.
// UI thread only.
#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

namespace vorn {

class BetaMetrics : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString since READ since NOTIFY changed)
    Q_PROPERTY(bool hasCounts READ hasCounts NOTIFY changed)
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    Q_PROPERTY(bool fileStillOn READ fileStillOn NOTIFY changed)

public:
    using Counts = QList<QPair<QString, qint64>>;

    explicit BetaMetrics(std::function<QDate()> today = {}, QObject* parent = nullptr);

    static const QStringList& counterNames();
    // The app's one instance, made on first use.
    static BetaMetrics& instance();

    void attach(const QString& file);
    Q_INVOKABLE void record(const QString& name, qint64 amount = 1);
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void deleteAll();
    // After a successful send of `sent`: those amounts leave the counts (what was counted meanwhile stays)
    // and `since` restarts today.
    void markSent(const Counts& sent);

    bool enabled() const { return enabled_; }
    QString since() const { return since_; }
    Counts counts() const { return counts_; }
    bool hasCounts() const { return !counts_.isEmpty(); }
    // What would be sent, compact; and the same indented by two spaces.
    QByteArray payload() const;
    QString previewText() const;
    // True when switching off could neither delete nor overwrite the file, so it may still say "on".
    bool fileStillOn() const { return fileStillOn_; }

signals:
    void changed();

private:
    void save();
    QDate today() const;

    std::function<QDate()> today_;
    QString file_;
    bool enabled_ = false;
    QString since_;
    Counts counts_;
    bool fileStillOn_ = false;
};

}  // namespace vorn
