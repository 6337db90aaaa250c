// A cleanup risk ("safe", "review", "personal") as an outlined badge.
import QtQuick
import Vorn

VornBadge {
    property string risk
    text: risk === "safe" ? "Safe" : risk === "personal" ? "Personal" : "Check first"
    tone: risk === "safe" ? "good" : risk === "personal" ? "danger" : "caution"
}
