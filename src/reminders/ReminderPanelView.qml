import QtQuick
import Duzuzuda.Ui
import QtQuick.Controls
import Duzuzuda.Reminders

// The reminder panel: the daily reminder's switch and its time on three wheels.
// Everything it shows comes from `panel`; every action goes back to it.
FocusScope {
    id: root
    required property ReminderPanel panel
    width: 390
    height: 620

    Keys.onEscapePressed: root.panel.back()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#182131" }
            GradientStop { position: 1.0; color: "#0e131d" }
        }
    }

    Button {
        id: backButton
        x: 12; y: 12
        flat: true
        text: "\u2039  Back"
        font.pixelSize: 17
        font.family: "Inter"
        // A flat button draws its text in the window text colour.
        palette.buttonText: "#d7e6f4"
        palette.windowText: "#d7e6f4"
        Accessible.name: "Back"
        onClicked: root.panel.back()
    }

    Text {
        id: title
        anchors.horizontalCenter: parent.horizontalCenter
        y: 70
        text: "Mindfulness Reminder"
        color: "#f2f6fa"
        font.pixelSize: 26
        font.family: "Inter"
        font.weight: Font.Light
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Text {
        id: subtitle
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: title.bottom
        anchors.topMargin: 8
        width: parent.width - 64
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "A gentle nudge each day to take a moment for yourself."
        color: "#a9bfd4"
        font.pixelSize: 15
        font.family: "Inter"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // The switch row.
    Rectangle {
        id: switchRow
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: subtitle.bottom
        anchors.topMargin: 28
        width: parent.width - 40
        height: 64
        radius: 16
        color: "#202b3e"

        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "Remind me daily"
            color: "#f2f6fa"
            font.pixelSize: 18
            font.family: "Inter"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ReminderSwitch {
            id: toggle
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            backend: root.panel.onOffSwitch
        }
    }

    // The three wheels with the selected row highlighted.
    Rectangle {
        id: wheels
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: switchRow.bottom
        anchors.topMargin: 24
        width: parent.width - 40
        height: root.panel.hour.viewHeight + 24
        radius: 16
        color: "#202b3e"
        opacity: root.panel.onOffSwitch.isOn ? 1.0 : 0.55
        Behavior on opacity { NumberAnimation { duration: 200 } }

        Rectangle {
            // The selection row is the fourth of the seven.
            x: 12
            width: parent.width - 24
            y: 12 + 3 * root.panel.hour.itemHeight
            height: root.panel.hour.itemHeight
            radius: 10
            color: "#3b5878"
        }

        Row {
            anchors.centerIn: parent
            spacing: 8
            ReminderWheel { backend: root.panel.hour; width: 90 }
            Text {
                text: ":"
                Accessible.ignored: true
                color: "#f2f6fa"
                font.pixelSize: 26
                font.family: "Inter"
                height: root.panel.hour.viewHeight
                verticalAlignment: Text.AlignVCenter
            }
            ReminderWheel { backend: root.panel.minutes; width: 90 }
            ReminderWheel { backend: root.panel.halfDay; width: 90 }
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: wheels.bottom
        anchors.topMargin: 18
        text: root.panel.onOffSwitch.isOn ? "Every day at " + root.panel.timeText : "The reminder is off"
        color: "#d7e6f4"
        font.pixelSize: 16
        font.family: "Inter"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
