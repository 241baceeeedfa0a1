import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Reminders

// The reminder panel: the daily reminder's switch and its time on three wheels.
// Everything it shows comes from `panel`; every action goes back to it.
FocusScope {
    id: root
    required property ReminderPanel panel
    width: 390
    height: 620

    Keys.onEscapePressed: root.panel.back()
    Accessible.role: Accessible.Pane
    Accessible.name: "Daily reminder"

    PanelHeader {
        id: header
        objectName: "reminderHeader"
        x: Theme.margin
        width: parent.width - 2 * Theme.margin
        title: "Daily reminder"
        onBack: root.panel.back()
    }

    // Below the header the page scrolls when the window is short; the wheels keep their drags.
    Flickable {
        id: page
        anchors.top: header.bottom
        anchors.topMargin: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: body.height + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Item {
            id: body
            width: page.width
            height: momentsRow.y + momentsRow.height
            UiText {
                id: subtitle
                x: Theme.margin
                anchors.top: parent.top
                width: parent.width - 2 * Theme.margin
                text: "A gentle nudge each day to take a moment for yourself."
                color: Theme.textMuted
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
            }

            // The switch row.
            Rectangle {
                id: switchRow
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: subtitle.bottom
                anchors.topMargin: 18
                width: parent.width - 2 * Theme.margin
                height: 64
                radius: Theme.smallRadius
                color: Theme.surface

                UiText {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: toggle.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Remind me daily"
                    font.pixelSize: Theme.fontEmphasis
                }

                ReminderSwitch {
                    id: toggle
                    objectName: "reminderSwitch"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    backend: root.panel.onOffSwitch
                    name: "Daily reminder"
                }
            }

            // The three wheels with the selected row highlighted.
            Rectangle {
                id: wheels
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: switchRow.bottom
                anchors.topMargin: 14
                width: parent.width - 2 * Theme.margin
                height: root.panel.hour.viewHeight + 24
                radius: Theme.smallRadius
                color: Theme.surface
                opacity: root.panel.onOffSwitch.isOn ? 1.0 : 0.55
                Behavior on opacity { NumberAnimation { duration: 200 } }

                Rectangle {
                    // The selection row is the fourth of the seven.
                    x: 12
                    width: parent.width - 24
                    y: 12 + 3 * root.panel.hour.itemHeight
                    height: root.panel.hour.itemHeight
                    radius: 10
                    color: Theme.surfaceRaised
                }

                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    ReminderWheel { backend: root.panel.hour; width: 90 }
                    UiText {
                        text: ":"
                        Accessible.ignored: true
                        font.pixelSize: Theme.fontFigure
                        height: root.panel.hour.viewHeight
                        verticalAlignment: Text.AlignVCenter
                    }
                    ReminderWheel { backend: root.panel.minutes; width: 90 }
                    ReminderWheel { backend: root.panel.halfDay; width: 90 }
                }
            }

            UiText {
                id: timeLine
                objectName: "reminderTime"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: wheels.bottom
                anchors.topMargin: 12
                text: root.panel.onOffSwitch.isOn ? "Every day at " + root.panel.timeText : "The reminder is off"
                color: Theme.textMuted
            }

            // The daily moments, apart from the user's own reminder.
            Rectangle {
                id: momentsRow
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: timeLine.bottom
                anchors.topMargin: 18
                width: parent.width - 2 * Theme.margin
                height: momentsText.height + 28
                radius: Theme.smallRadius
                color: Theme.surface

                Column {
                    id: momentsText
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.right: moments.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    UiText {
                        text: "Daily mindful moments"
                        font.pixelSize: Theme.fontEmphasis
                    }
                    UiText {
                        width: parent.width
                        text: "A short thought from us each evening at 8 pm."
                        color: Theme.textMuted
                        font.pixelSize: Theme.fontNote
                        wrapMode: Text.WordWrap
                        elide: Text.ElideNone
                    }
                }

                ReminderSwitch {
                    id: moments
                    objectName: "dailyMomentsSwitch"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    backend: root.panel.dailyMomentsSwitch
                    name: "Daily mindful moments"
                }
            }
        }
    }
}
