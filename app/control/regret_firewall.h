// The per-item safety check that runs before a cleanup preview: what is asked of it (FirewallInput), what it
// answers for each item (FirewallVerdict) and the client interface. The client answers asynchronously, one
// verdict per input in the same order; an empty list gives an empty list. Implementations are used from the
// UI thread; their futures may complete on it or be continued onto it.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>

namespace vorn {

enum class FirewallDecision { allow, escalate, block };

// "allow" and "escalate" give their members; anything else blocks.
FirewallDecision firewallDecisionFrom(const QString& word);

struct FirewallInput {
    QString path, category;
    QString risk;  // the item's risk name: "safe", "review" or "personal"
    qint64 bytes = 0;
};

struct FirewallCheck {
    QString status;  // "pass", "warn" or "block"
    QString title, plain, detail;
};

struct FirewallVerdict {
    QString path, headline;
    qint64 bytes = 0;
    FirewallDecision decision = FirewallDecision::block;
    QList<FirewallCheck> checks;
};

class RegretFirewall {
public:
    virtual ~RegretFirewall() = default;
    // One verdict per input, in input order. A failure is reported through the future.
    virtual QFuture<QList<FirewallVerdict>> check(const QList<FirewallInput>& items) = 0;
};

// What a verdict's tile shows: "Safe to move", "Needs your OK" or "Blocked", the size, and the headline
// unless the item is allowed.
QString verdictSubtitle(const FirewallVerdict& v);
// The colour word of a decision or a check status: "good", "caution" or "danger".
QString decisionTone(FirewallDecision d);
QString checkTone(const QString& status);
// "OK", "Check" or "Blocked" for "pass", "warn" and anything else.
QString checkWord(const QString& status);

}  // namespace vorn
