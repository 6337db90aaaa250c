/*
 * Maps the check's decision and status words to an enum and to the texts and colour words a tile
 * shows. Unrecognised words fall through to the strictest result in each mapping, so a new or
 * misspelt word can never loosen a verdict.
 */
#include "control/regret_firewall.h"

#include "control/cleanup_models.h"

namespace vorn {

// The match is exact and case-sensitive: "Allow" blocks.
FirewallDecision firewallDecisionFrom(const QString& word) {
    if (word == QLatin1String("allow")) return FirewallDecision::allow;
    if (word == QLatin1String("escalate")) return FirewallDecision::escalate;
    return FirewallDecision::block;
}

QString verdictSubtitle(const FirewallVerdict& v) {
    // Indexed by the enum's numeric value, so the order must stay allow, escalate, block;
    // reordering FirewallDecision means reordering this too.
    static const char* const words[] = {"Safe to move", "Needs your OK", "Blocked"};
    QString line = QString::fromLatin1(words[static_cast<int>(v.decision)]) + QStringLiteral(" · ") + formatDecimal(v.bytes);
    if (v.decision != FirewallDecision::allow) line += QStringLiteral(" · ") + v.headline;
    return line;
}

QString decisionTone(FirewallDecision d) {
    switch (d) {
        case FirewallDecision::allow: return QStringLiteral("good");
        case FirewallDecision::escalate: return QStringLiteral("caution");
        default: return QStringLiteral("danger");
    }
}

// A status the check does not know is shown as the strictest one, like an unknown decision.
QString checkTone(const QString& status) {
    // Splits the statuses exactly as checkWord does, which keeps a check's colour and word in
    // agreement.
    if (status == QLatin1String("pass")) return QStringLiteral("good");
    if (status == QLatin1String("warn")) return QStringLiteral("caution");
    return QStringLiteral("danger");
}

QString checkWord(const QString& status) {
    if (status == QLatin1String("pass")) return QStringLiteral("OK");
    if (status == QLatin1String("warn")) return QStringLiteral("Check");
    return QStringLiteral("Blocked");
}

}  // namespace vorn
