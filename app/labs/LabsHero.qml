// A lab's headline estimate: a neutral badge, the headline in large title text and the explanation under it.
// The inner column carries the hero's key.
import QtQuick
import QtQuick.Layouts
import Vorn

BentoCard {
    id: hero
    property string headline
    property string text
    property string badge
    property string key
    Layout.fillWidth: true
    headingShown: false
    semanticLabel: headline + ". " + text
    ColumnLayout {
        objectName: hero.key
        spacing: 0
        VornBadge {
            Layout.bottomMargin: 8
            text: hero.badge
            tone: "neutral"
            filled: false
        }
        VornText {
            objectName: hero.key + "-headline"
            Layout.fillWidth: true
            textStyle: "titleLarge"
            wrapMode: Text.Wrap
            text: hero.headline
            Accessible.ignored: true  // the card's name says headline and text
        }
        VornText {
            objectName: hero.key + "-text"
            Layout.fillWidth: true
            Layout.topMargin: 6
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: hero.text
            Accessible.ignored: true
        }
    }
}
