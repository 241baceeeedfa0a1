import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Session

// After a session that played to its end: the meditation's picture and name, and the four
// statistics, each bouncing in turn to its new value.
FocusScope {
    id: root
    required property CongratulationsCanvas backend
    visible: backend.visible
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Session complete"
    onVisibleChanged: if (visible) closeButton.forceActiveFocus()
    Keys.onPressed: (event) => {
        if (root.backend.KeyPressed(event.key))
            event.accepted = true
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Item {
        id: header
        width: parent.width
        // On a short window the picture gives up room, so the statistics and Close never overlap.
        height: Math.max(120, Math.min(parent.height * 0.42,
                                       parent.height - stats.anchors.topMargin - stats.height - 16
                                       - closeButton.height - closeButton.anchors.bottomMargin))
        clip: true
        PictureItem {
            anchors.fill: parent
            picture: root.backend.picture
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#330e131d" }
                GradientStop { position: 1.0; color: Theme.background }
            }
        }
        // Above the statistics and in line with them.
        Column {
            x: stats.x
            width: stats.width
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.margin
            spacing: 6
            UiText {
                text: "WELL DONE"
                color: Theme.accent
                font.pixelSize: Theme.fontNote
                font.weight: Font.DemiBold
                font.letterSpacing: 1.5
            }
            UiText {
                objectName: "congratulationsTitle"
                width: parent.width
                text: root.backend.meditationTitle
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
            }
        }
    }

    Grid {
        id: stats
        anchors.top: header.bottom
        anchors.topMargin: 18
        anchors.horizontalCenter: parent.horizontalCenter
        columns: 2
        spacing: 14
        readonly property real tileWidth: (Math.min(root.width - 2 * Theme.margin, Theme.formWidth) - spacing) / 2

        StatTile {
            id: dayStreak
            objectName: "DayStreakAnimator"
            width: stats.tileWidth
            label: "Day streak"
            glyph: "\uf06d"
            value: root.backend.dayStreaks
        }
        StatTile {
            id: longestStreak
            objectName: "LongestStreaksAnimator"
            width: stats.tileWidth
            label: "Longest streak"
            glyph: "\uf091"
            value: root.backend.longestStreaks
        }
        StatTile {
            id: totalSessions
            objectName: "TotalSessionsAnimator"
            width: stats.tileWidth
            label: "Sessions"
            glyph: "\uf00c"
            value: root.backend.totalSessions
        }
        StatTile {
            id: mindfulMinutes
            objectName: "MindfulMintuesAnimator"
            width: stats.tileWidth
            label: "Mindful minutes"
            glyph: Theme.iconClock
            value: root.backend.mindfulMinutes
        }
    }

    Connections {
        target: root.backend
        function onBounce(animator) {
            for (const tile of [dayStreak, longestStreak, totalSessions, mindfulMinutes])
                if (tile.objectName === animator)
                    tile.bounce()
        }
    }

    PrimaryButton {
        id: closeButton
        objectName: "congratulationsClose"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 44
        text: "Close"
        onClicked: root.backend.CloseButton()
    }

    component StatTile: Rectangle {
        id: tile
        property string label
        property string value
        property string glyph
        height: 120
        radius: Theme.radius
        color: Theme.surface
        Accessible.role: Accessible.StaticText
        Accessible.name: label + ": " + value
        function bounce() { bounceAnimation.restart() }
        Column {
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: tile.glyph
                color: Theme.accent
                font.pixelSize: 18
            }
            UiText {
                id: valueText
                anchors.horizontalCenter: parent.horizontalCenter
                text: tile.value
                font.pixelSize: Theme.fontFigure
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
            UiText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: tile.label
                color: Theme.textMuted
                font.pixelSize: Theme.fontNote
                Accessible.ignored: true
            }
        }
        // "Bounce": up and back in a second, the value switching at the top.
        SequentialAnimation {
            id: bounceAnimation
            objectName: "Bounce"
            NumberAnimation { target: tile; property: "scale"; to: 1.12; duration: 450; easing.type: Easing.OutBack }
            NumberAnimation { target: tile; property: "scale"; to: 1.0; duration: 550; easing.type: Easing.OutBounce }
        }
    }
}
