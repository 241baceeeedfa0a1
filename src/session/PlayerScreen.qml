pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Duzuzuda.Ui
import Duzuzuda.Session

// The player: the meditation's picture panning behind, the controls that fade when nobody
// touches the screen, and the settings panel (music list, or the session length).
FocusScope {
    id: root
    required property MeditationCanvas backend
    readonly property ScrollingBackground background: backend.scrollingBackground
    readonly property DurationSelector selector: backend.durationSelector
    visible: backend.visible
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Player: " + backend.title
    onVisibleChanged: if (visible) root.forceActiveFocus()

    // Space plays or pauses, Left and Right skip, Escape closes; every key counts as a touch.
    Keys.onPressed: (event) => root.playerKey(event)
    // Those keys are the player's whatever has focus: each control hands them here before it
    // acts on them itself, so Space on a focused Close pauses instead of ending the session.
    function playerKey(event: KeyEvent) {
        if (root.backend.KeyPressed(event.key))
            event.accepted = true
    }

    // The pointer moving over the window is a touch too: it brings the faded controls back
    // before a click can land on one unseen. Qt hands a resting pointer to the items again on
    // every frame in which something under it changed (the fade itself), so only a move counts.
    HoverHandler {
        property real lastX: NaN
        property real lastY: NaN
        onPointChanged: {
            const at = point.scenePosition
            if (at.x === lastX && at.y === lastY)
                return
            lastX = at.x
            lastY = at.y
            root.backend.Pressed()
        }
    }

    // A skip button's face: the turning arrow with the seconds it skips inside it.
    component SkipGlyph: Item {
        property alias glyph: arrow.glyph
        // The ring's middle lies a little off the glyph's, away from the arrow head.
        property real ringOffset: 0
        Icon {
            id: arrow
            anchors.centerIn: parent
            font.pixelSize: 42
        }
        UiText {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: parent.ringOffset
            anchors.verticalCenterOffset: 2
            text: "15"
            // Part of the glyph: it has to stay inside the arrow's ring.
            font.pixelSize: 11
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    // The picture at the screen's height, panning from its right end to its left end.
    Item {
        id: pan
        anchors.fill: parent
        clip: true
        PictureItem {
            id: panPicture
            height: parent.height
            width: Math.max(parent.width, parent.height * root.background.aspectRatio)
            // Whole pixels: the picture moves a few pixels a second, and the window is drawn
            // again only when it has moved one.
            x: Math.round(-(width - pan.width) * root.background.scrollPosition)
            picture: root.background.picture
            // Darker at the top and bottom for the controls. The shade only changes downwards
            // and the picture only moves sideways, so it is drawn into the picture once instead
            // of over the whole window every frame. With no picture the screen's own colour
            // shows, which the shade's colour is.
            shade: [
                { position: 0.0, color: "#a60e131d" },
                { position: 0.4, color: "#800e131d" },
                { position: 0.65, color: "#590e131d" },
                { position: 1.0, color: "#f20e131d" }
            ]
        }
        // The pan then asks for a frame only when the picture is due to move by a pixel.
        Binding {
            target: root.background
            property: "panPixels"
            value: panPicture.width - pan.width
            when: root.background !== null
        }
    }

    // Any press on the screen counts as a touch; the press goes on to what lies below.
    MouseArea {
        anchors.fill: parent
        z: 10
        onPressed: (mouse) => {
            root.backend.Pressed()
            mouse.accepted = false
        }
        onWheel: (wheel) => {
            root.backend.Pressed()
            wheel.accepted = false
        }
    }

    // The controls; their opacity fades, they stay where they are.
    Item {
        id: controls
        anchors.fill: parent
        opacity: root.backend.controlsOpacity

        TapArea {
            id: closeButton
            Keys.priority: Keys.BeforeItem
            Keys.onPressed: (event) => root.playerKey(event)
            objectName: "playerClose"
            x: Theme.margin - 8; y: Theme.margin + 8
            width: 48; height: 48
            ringRadius: 24
            focusPolicy: Qt.TabFocus
            Accessible.name: "Close"
            contentItem: Icon { glyph: Theme.iconClose; font.pixelSize: 24 }
            onClicked: root.backend.CloseButton()
        }
        TapArea {
            id: favoriteButton
            Keys.priority: Keys.BeforeItem
            Keys.onPressed: (event) => root.playerKey(event)
            objectName: "playerFavorite"
            anchors.right: parent.right
            anchors.rightMargin: Theme.margin - 8
            y: Theme.margin + 8
            width: 48; height: 48
            ringRadius: 24
            focusPolicy: Qt.TabFocus
            Accessible.name: root.backend.favorite ? "Remove from favourites" : "Add to favourites"
            contentItem: Icon {
                glyph: root.backend.favorite ? "\uf004" : "\uf08a"
                font.pixelSize: 24
                color: root.backend.favorite ? Theme.accent : Theme.text
            }
            onClicked: root.backend.ToggleFavorite()
        }
        // Keep on this device, for the voice: the icon says whether it is kept, the check mark
        // that its file is on the device.
        TapArea {
            id: downloadButton
            objectName: "playerDownload"
            Keys.priority: Keys.BeforeItem
            Keys.onPressed: (event) => root.playerKey(event)
            readonly property bool kept: root.backend.downloadIconKept
            readonly property bool onDevice: root.backend.downloadedCheckMark
            anchors.right: favoriteButton.left
            y: Theme.margin + 8
            width: 48; height: 48
            ringRadius: 24
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: kept
            Accessible.name: "Keep on this device"
            Accessible.description: onDevice ? "On this device" : kept ? "Kept once downloaded" : "Not kept"
            Accessible.onPressAction: root.backend.PressDownloadButton()
            Accessible.onToggleAction: root.backend.PressDownloadButton()
            contentItem: Item {
                Icon {
                    anchors.centerIn: parent
                    glyph: Theme.iconDownload
                    font.pixelSize: 22
                    color: downloadButton.kept ? Theme.accent : Theme.text
                    opacity: downloadButton.kept ? 1 : 0.6
                }
                Rectangle {
                    visible: downloadButton.onDevice
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 6
                    width: 16; height: 16; radius: 8
                    color: Theme.accent
                    Icon { anchors.centerIn: parent; glyph: Theme.iconCheck; font.pixelSize: 9; color: Theme.accentText }
                }
            }
            onClicked: root.backend.PressDownloadButton()
        }

        // The name and the text between the top buttons and whatever sits above the slider
        // (the load-failure line when shown). The name keeps its place until what rises below
        // it (the controls over the open settings panel) reaches it, then it moves up as far as
        // the top buttons, and wraps to no more lines than fit there; the text below it shows
        // the lines that fit and gives way when none does.
        Column {
            id: about
            objectName: "playerAbout"
            readonly property real roomTop: closeButton.y + closeButton.height + 8
            readonly property real roomBottom: (loadFailure.visible ? loadFailure.y : transport.y) - 8
            readonly property int titleLines: Math.floor((roomBottom - roomTop) / titleMetrics.height)
            readonly property int textLines: Math.min(5, Math.floor(
                (roomBottom - y - titleText.height - spacing) / textMetrics.height))
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 2 * (Theme.margin + 8), Theme.readableWidth)
            y: Math.max(roomTop, Math.min(parent.height * 0.2, roomBottom - titleText.height))
            spacing: 12
            // No room even for one line of the name (the shortest windows, panel open).
            opacity: titleLines >= 1 ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 160 } }
            FontMetrics { id: titleMetrics; font: titleText.font }
            FontMetrics { id: textMetrics; font: descriptionText.font }
            UiText {
                id: titleText
                objectName: "playerTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.backend.title
                font.pixelSize: Theme.fontDisplay
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                maximumLineCount: Math.max(1, about.titleLines)
            }
            UiText {
                id: descriptionText
                objectName: "playerDescription"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.backend.description
                color: "#dfe5ec"
                font.pixelSize: Theme.fontLead
                wrapMode: Text.WordWrap
                maximumLineCount: Math.max(1, about.textLines)
                opacity: about.textLines >= 1 ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 160 } }
            }
        }

        // The slider, the times and the buttons. While the settings panel is up they ride above
        // it, so it never covers play and pause (the settings button below them goes under it).
        Column {
            id: transport
            objectName: "playerTransport"
            readonly property real belowButtons: spacing + settingsGap.height + spacing + settingsButton.height
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 2 * Theme.margin, Theme.readableWidth)
            y: Math.min(parent.height - 44, settings.y - 10 + belowButtons) - height
            spacing: 8

            Slider {
                id: elapsed
                Keys.priority: Keys.BeforeItem
                Keys.onPressed: (event) => root.playerKey(event)
                objectName: "playerSlider"
                width: parent.width
                from: 0
                to: 1
                focusPolicy: Qt.TabFocus
                Accessible.name: "Position"
                // In steps of a pixel of the track, so a long session redraws only when it moves.
                Binding on value {
                    value: Math.round(root.backend.sliderValue * Math.max(elapsed.availableWidth, 1))
                           / Math.max(elapsed.availableWidth, 1)
                    when: !elapsed.pressed
                }
                onPressedChanged: {
                    root.backend.SetTouching(pressed)
                    if (pressed)
                        root.backend.StartEditElapsedTime()
                    else
                        root.backend.EndEditElapsedTime()
                }
                onMoved: root.backend.sliderValue = value
                background: Rectangle {
                    x: elapsed.leftPadding
                    y: elapsed.topPadding + elapsed.availableHeight / 2 - height / 2
                    width: elapsed.availableWidth
                    height: 4
                    radius: 2
                    color: "#40eef2f7"
                    Rectangle {
                        width: elapsed.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: Theme.accent
                    }
                }
                handle: Rectangle {
                    x: elapsed.leftPadding + elapsed.visualPosition * (elapsed.availableWidth - width)
                    y: elapsed.topPadding + elapsed.availableHeight / 2 - height / 2
                    width: 16; height: 16; radius: 8
                    color: Theme.text
                    border.width: elapsed.visualFocus ? 2 : 0
                    border.color: Theme.focusRing
                }
            }
            Item {
                width: parent.width
                height: 20
                UiText {
                    objectName: "playerElapsed"
                    text: root.backend.elapsedText
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontNote
                    Accessible.name: "Elapsed " + text
                }
                UiText {
                    objectName: "playerRemaining"
                    anchors.right: parent.right
                    text: root.backend.durationText
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontNote
                    Accessible.name: "Remaining " + text
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 34
                TapArea {
                    objectName: "playerRewind"
                    Keys.priority: Keys.BeforeItem
                    Keys.onPressed: (event) => root.playerKey(event)
                    width: 56; height: 56
                    ringRadius: 28
                    focusPolicy: Qt.TabFocus
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: "Back 15 seconds"
                    contentItem: SkipGlyph { glyph: "\uf0e2"; ringOffset: 1 }
                    onClicked: root.backend.Rewind()
                }
                TapArea {
                    objectName: "playerPlayPause"
                    Keys.priority: Keys.BeforeItem
                    Keys.onPressed: (event) => root.playerKey(event)
                    width: 84; height: 84
                    ringRadius: 42
                    focusPolicy: Qt.TabFocus
                    Accessible.name: root.backend.showingPause ? "Pause" : "Play"
                    Accessible.description: root.backend.loadFailed ? "Loads the session again" : ""
                    contentItem: Rectangle {
                        radius: 42
                        color: Theme.accent
                        Icon {
                            anchors.centerIn: parent
                            anchors.horizontalCenterOffset: root.backend.showingPause ? 0 : 3
                            glyph: root.backend.playPauseText
                            color: Theme.accentText
                            font.pixelSize: 30
                        }
                    }
                    onClicked: root.backend.PlayPause()
                }
                TapArea {
                    objectName: "playerForward"
                    Keys.priority: Keys.BeforeItem
                    Keys.onPressed: (event) => root.playerKey(event)
                    width: 56; height: 56
                    ringRadius: 28
                    focusPolicy: Qt.TabFocus
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: "Forward 15 seconds"
                    contentItem: SkipGlyph { glyph: "\uf01e"; ringOffset: 0 }
                    onClicked: root.backend.FastForward()
                }
            }
            Item { id: settingsGap; width: 1; height: 6 }
            TapArea {
                id: settingsButton
                objectName: "playerSettings"
                Keys.priority: Keys.BeforeItem
                Keys.onPressed: (event) => root.playerKey(event)
                anchors.horizontalCenter: parent.horizontalCenter
                width: 200; height: 40
                ringRadius: 20
                focusPolicy: Qt.TabFocus
                Accessible.name: root.backend.useSmallSettings ? "Session length" : "Background music"
                contentItem: Row {
                    spacing: 8
                    anchors.centerIn: parent
                    Icon {
                        glyph: root.backend.useSmallSettings ? Theme.iconClock : Theme.iconMusic
                        font.pixelSize: 16
                        color: Theme.textMuted
                    }
                    UiText {
                        text: root.backend.useSmallSettings ? "Session length" : "Background music"
                        color: Theme.textMuted
                        font.pixelSize: Theme.fontLabel
                    }
                }
                onClicked: root.backend.OpenSettings()
            }
        }
    }

    // A session that could not be loaded says so, above the controls and outside their fade,
    // with the way to load it again.
    Column {
        id: loadFailure
        objectName: "playerLoadFailure"
        // Where the controls rise over the open settings panel into the top buttons, the line
        // gives way until the panel closes; the play button loads the session again meanwhile.
        visible: root.backend.loadFailed && y >= closeButton.y + closeButton.height + 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.margin + 8
        y: transport.y - height - 28
        spacing: 10
        UiText {
            objectName: "playerLoadFailureText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.backend.loadFailedText
            color: Theme.text
            font.pixelSize: Theme.fontBody
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        TextButton {
            objectName: "playerRetry"
            Keys.priority: Keys.BeforeItem
            Keys.onPressed: (event) => root.playerKey(event)
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            focusPolicy: Qt.TabFocus
            onClicked: root.backend.Retry()
        }
    }

    // The settings panel, moved only by its four named animations.
    Item {
        id: settings
        objectName: "playerSettingsPanel"
        // On the shortest windows the music panel gives up the room below its list, so the
        // controls that ride above it stay clear of the top buttons.
        readonly property real panelHeight: root.backend.useSmallSettings ? 250
                                                                          : Math.max(300, Math.min(330, root.height - 250))
        width: Math.min(parent.width, Theme.readableWidth)
        x: Math.round((parent.width - width) / 2)
        height: panelHeight
        y: parent.height
        z: 20
        visible: y < root.height
        Accessible.role: Accessible.Pane
        Accessible.name: root.backend.useSmallSettings ? "Session length" : "Background music"

        // Frosted glass: the panning picture shrunk to a few pixels and stretched behind the panel.
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius
            color: Theme.surface
            clip: true
            PictureItem {
                anchors.fill: parent
                picture: root.background.blurPicture
                fillMode: PictureItem.Stretch
            }
            Rectangle { anchors.fill: parent; color: "#b3182131" }
        }
        UiText {
            x: Theme.margin; y: 22
            text: root.backend.useSmallSettings ? "Session length" : "Background music"
            font.pixelSize: Theme.fontSubheading
            font.weight: Font.DemiBold
        }
        TapArea {
            objectName: "playerCloseSettings"
            Keys.priority: Keys.BeforeItem
            Keys.onPressed: (event) => root.playerKey(event)
            anchors.right: parent.right
            anchors.rightMargin: 10
            y: 10
            width: 44; height: 44
            ringRadius: 22
            Accessible.name: "Close settings"
            contentItem: Icon { glyph: Theme.iconClose; font.pixelSize: 20 }
            onClicked: root.backend.CloseSettings()
        }

        // Guided: the music, the selected one first.
        ListView {
            id: musicList
            objectName: "playerMusicList"
            visible: root.backend.backgroundMusicPanelVisible
            x: 0; y: 72
            width: parent.width
            height: 200
            orientation: ListView.Horizontal
            leftMargin: Theme.margin
            rightMargin: Theme.margin
            spacing: 14
            clip: true
            model: root.backend.backgroundEntries
            onMovingChanged: root.backend.SetTouching(moving)
            delegate: TapArea {
                id: musicEntry
                Keys.priority: Keys.BeforeItem
                Keys.onPressed: (event) => root.playerKey(event)
                required property BackgroundMusicEntry object
                readonly property BackgroundMusicEntry entry: object
                width: 132; height: 190
                ringRadius: 16
                Accessible.name: entry.title + (entry.selected ? ", playing" : "")
                contentItem: Column {
                    spacing: 10
                    Rectangle {
                        width: 132; height: 132
                        radius: 16
                        color: Theme.surfaceRaised
                        clip: true
                        PictureItem {
                            anchors.fill: parent
                            anchors.margins: 3
                            picture: musicEntry.entry.picture
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            color: "transparent"
                            border.width: 3
                            border.color: Theme.accent
                            visible: musicEntry.entry.selected
                        }
                    }
                    UiText {
                        width: 132
                        horizontalAlignment: Text.AlignHCenter
                        text: musicEntry.entry.title
                        color: musicEntry.entry.selected ? Theme.accent : Theme.text
                        font.pixelSize: Theme.fontLabel
                    }
                }
                onClicked: entry.Press()
            }
        }

        // Unguided: the strip of six lengths, dragged sideways; it glides to the nearest.
        Item {
            id: lengths
            visible: root.backend.durationSelectorVisible
            x: 0; y: 80
            width: parent.width
            height: 130
            readonly property real lock: root.selector.lockValue
            // contentX of value 0 in the middle.
            readonly property real offset: lock / 2 - width / 2
            Rectangle {
                anchors.centerIn: strip
                width: lengths.lock - 10; height: 84
                radius: 14
                color: "#26eef2f7"
                border.color: Theme.accent
                border.width: 2
            }
            Flickable {
                id: strip
                objectName: "playerDurationStrip"
                anchors.fill: parent
                contentWidth: 6 * lengths.lock
                contentHeight: height
                leftMargin: -lengths.offset
                rightMargin: -lengths.offset
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Binding on contentX {
                    value: lengths.offset - root.selector.containerX
                    when: !strip.dragging
                }
                onContentXChanged: if (strip.dragging) root.selector.containerX = lengths.offset - contentX
                onDraggingChanged: {
                    root.backend.SetTouching(dragging)
                    if (dragging) {
                        root.selector.BeginDrag()
                    } else {
                        strip.cancelFlick()
                        root.selector.EndDrag()
                    }
                }
                Row {
                    Repeater {
                        model: root.selector.values
                        delegate: TapArea {
                            id: choice
                            Keys.priority: Keys.BeforeItem
                            Keys.onPressed: (event) => root.playerKey(event)
                            required property real modelData
                            required property int index
                            width: lengths.lock; height: strip.height
                            ringRadius: 14
                            Accessible.name: (modelData / 60) + " minutes"
                            contentItem: Item {
                              Column {
                                anchors.centerIn: parent
                                UiText {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: choice.modelData / 60
                                    font.pixelSize: Theme.fontDisplay
                                    font.weight: Font.DemiBold
                                    color: root.selector.index === choice.index ? Theme.text : Theme.textMuted
                                }
                                UiText {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: "min"
                                    color: Theme.textMuted
                                    font.pixelSize: Theme.fontSmall
                                }
                              }
                            }
                            onClicked: root.selector.Choose(index)
                        }
                    }
                }
            }
        }
    }

    // The four settings triggers of the screen design.
    NumberAnimation {
        id: showSettings
        objectName: "Show Settings"
        target: settings; property: "y"
        to: root.height - settings.panelHeight + Theme.radius
        duration: 320; easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: hideSettings
        objectName: "Hide Settings"
        target: settings; property: "y"
        to: root.height
        duration: 260; easing.type: Easing.InCubic
    }
    NumberAnimation {
        id: showSmallSettings
        objectName: "Show Small Settings"
        target: settings; property: "y"
        to: root.height - settings.panelHeight + Theme.radius
        duration: 280; easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: hideSmallSettings
        objectName: "Hide Small Settings"
        target: settings; property: "y"
        to: root.height
        duration: 220; easing.type: Easing.InCubic
    }
    Connections {
        target: root.backend
        function onSettingsAnimation(trigger: string) {
            const all = [showSettings, hideSettings, showSmallSettings, hideSmallSettings]
            for (const a of all)
                a.stop()
            for (const a of all)
                if (a.objectName === trigger)
                    a.start()
        }
    }
}
