pragma ComponentBehavior: Bound
import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// The user's progress: the four statistics and a month of the session history.
// Left and Right (or Page Up and Page Down) change the month, Escape goes back.
FocusScope {
    id: view
    required property ProgressPanel panel
    visible: panel.visible
    focus: visible
    Keys.onEscapePressed: view.panel.back()
    Keys.onLeftPressed: view.panel.previousMonth()
    Keys.onRightPressed: view.panel.nextMonth()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_PageUp) {
            view.panel.previousMonth()
            event.accepted = true
        } else if (event.key === Qt.Key_PageDown) {
            view.panel.nextMonth()
            event.accepted = true
        }
    }
    Accessible.role: Accessible.Pane
    Accessible.name: "Your progress"

    PanelHeader {
        id: header
        x: Theme.margin
        width: parent.width - 2 * Theme.margin
        title: "Your progress"
        onBack: view.panel.back()
    }

    Flickable {
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: content.height + 24
        clip: true
        Column {
            id: content
            x: Theme.margin
            width: parent.width - 2 * Theme.margin
            spacing: Theme.spacing

            Grid {
                id: tiles
                width: parent.width
                columns: 2
                spacing: 10
                readonly property real tileWidth: (width - spacing) / 2
                Repeater {
                    model: [
                        { name: "dayStreak", label: "Day streak", value: view.panel.dayStreak, unit: view.panel.dayStreak === 1 ? "day" : "days" },
                        { name: "longestStreak", label: "Longest streak", value: view.panel.longestStreak, unit: view.panel.longestStreak === 1 ? "day" : "days" },
                        { name: "sessions", label: "Sessions", value: view.panel.sessions, unit: "" },
                        { name: "mindfulMinutes", label: "Mindful minutes", value: view.panel.mindfulMinutes, unit: "" }
                    ]
                    delegate: Rectangle {
                        id: tile
                        required property var modelData
                        objectName: "progress_" + modelData.name
                        width: tiles.tileWidth
                        height: 88
                        radius: Theme.smallRadius
                        color: Theme.surface
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.label + ": " + modelData.value + (modelData.unit ? " " + modelData.unit : "")
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 16
                            width: parent.width - 32
                            spacing: 2
                            UiText {
                                objectName: "value"
                                text: String(tile.modelData.value)
                                color: Theme.accent
                                font.pixelSize: Theme.fontTitle
                                font.weight: Font.DemiBold
                                Accessible.ignored: true
                            }
                            UiText {
                                width: parent.width
                                text: tile.modelData.label
                                color: Theme.textMuted
                                font.pixelSize: Theme.fontNote
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: calendar
                objectName: "progressCalendar"
                width: parent.width
                height: calendarColumn.height + 28
                radius: Theme.smallRadius
                color: Theme.surface
                Column {
                    id: calendarColumn
                    x: 12
                    y: 14
                    width: parent.width - 24
                    spacing: 8

                    Item {
                        width: parent.width
                        height: 44
                        TapArea {
                            id: previous
                            objectName: "previousMonthButton"
                            width: 44
                            height: 44
                            anchors.left: parent.left
                            ringRadius: 22
                            Accessible.name: "Previous month"
                            contentItem: Icon { glyph: Theme.iconBack; font.pixelSize: 16 }
                            onClicked: view.panel.previousMonth()
                        }
                        UiText {
                            objectName: "monthTitle"
                            anchors.centerIn: parent
                            text: view.panel.monthTitle
                            font.pixelSize: Theme.fontEmphasis
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                        }
                        TapArea {
                            id: next
                            objectName: "nextMonthButton"
                            width: 44
                            height: 44
                            anchors.right: parent.right
                            ringRadius: 22
                            enabled: view.panel.canGoNext
                            opacity: enabled ? 1 : 0.3
                            Accessible.name: "Next month"
                            contentItem: Icon { glyph: Theme.iconChevron; font.pixelSize: 16 }
                            onClicked: view.panel.nextMonth()
                        }
                    }

                    Grid {
                        id: days
                        width: parent.width
                        columns: 7
                        readonly property real cell: width / 7
                        Repeater {
                            model: view.panel.weekdayLabels
                            delegate: UiText {
                                required property string modelData
                                width: days.cell
                                height: 24
                                horizontalAlignment: Text.AlignHCenter
                                text: modelData
                                color: Theme.textMuted
                                font.pixelSize: Theme.fontSmall
                                Accessible.ignored: true
                            }
                        }
                        Repeater {
                            model: view.panel.leadingBlanks
                            delegate: Item { width: days.cell; height: days.cell }
                        }
                        Repeater {
                            model: view.panel.daysInMonth
                            delegate: Item {
                                id: day
                                required property int index
                                readonly property int number: index + 1
                                readonly property bool meditated: view.panel.dayMeditated[index] === true
                                readonly property bool today: view.panel.todayInMonth === number
                                objectName: "day" + number
                                width: days.cell
                                height: Math.min(days.cell, 44)
                                Accessible.role: Accessible.StaticText
                                Accessible.name: view.panel.dayDescriptions[index] ?? ""
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: Math.min(parent.width, parent.height) - 6
                                    height: width
                                    radius: width / 2
                                    color: day.meditated ? Theme.accent : "transparent"
                                    border.width: day.today ? 2 : 0
                                    border.color: Theme.focusRing
                                }
                                UiText {
                                    anchors.centerIn: parent
                                    text: day.number
                                    color: day.meditated ? Theme.accentText : Theme.text
                                    font.pixelSize: Theme.fontLabel
                                    font.weight: day.meditated ? Font.DemiBold : Font.Normal
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }

                    UiText {
                        objectName: "monthSummary"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        topPadding: 4
                        text: view.panel.monthSummary
                        color: Theme.textMuted
                        wrapMode: Text.WordWrap
                        elide: Text.ElideNone
                    }
                }
            }

            UiText {
                width: parent.width
                text: "Your sessions are kept on this device only."
                color: Theme.textMuted
                font.pixelSize: Theme.fontNote
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
            }
        }
    }
}
