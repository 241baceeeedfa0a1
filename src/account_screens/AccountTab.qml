import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// The account tab: a menu of sub-panels, the sign-out button and the version line.
FocusScope {
    id: root
    required property AccountPanel backend
    // The daily reminder's panel, drawn by the reminders' module (the window brings it).
    property Component reminderView
    visible: backend.visible
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Account"

    readonly property AccountProfilePanel profile: backend.profilePanel

    FocusScope {
        id: menu
        objectName: "accountProfile"
        anchors.fill: parent
        visible: root.profile.visible
        focus: visible
        Flickable {
            anchors.fill: parent
            contentHeight: column.height + 32
            clip: true
            Column {
                id: column
                x: Theme.margin
                width: menu.width - 2 * Theme.margin
                spacing: 10
                UiText {
                    text: "Account"
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                }
                Item { width: 1; height: 6 }
                AccountMenuEntry {
                    objectName: "accountDetailsButton"
                    glyph: Theme.iconUser
                    text: "Account details"
                    focus: true
                    onClicked: root.backend.pressAccountDetails()
                }
                AccountMenuEntry {
                    objectName: "progressButton"
                    glyph: "\uf073"
                    text: "Your progress"
                    onClicked: root.backend.pressProgress()
                }
                AccountMenuEntry {
                    objectName: "reminderButton"
                    glyph: Theme.iconBell
                    text: "Daily reminder"
                    onClicked: root.backend.pressReminder()
                }
                AccountMenuEntry {
                    objectName: "communityButton"
                    glyph: Theme.iconCommunity
                    text: "Community"
                    onClicked: root.backend.pressCommunity()
                }
                AccountMenuEntry {
                    objectName: "termsButton"
                    glyph: Theme.iconDocument
                    text: "Terms and conditions"
                    onClicked: root.backend.pressTermsAndConditions()
                }
                AccountMenuEntry {
                    objectName: "privacyButton"
                    glyph: Theme.iconLock
                    text: "Privacy policy"
                    onClicked: root.backend.pressPrivacyPolicy()
                }
                OutlineButton {
                    objectName: "enableHealthButton"
                    width: parent.width
                    visible: root.profile.enableHealthKitButton.visible
                    glyph: Theme.iconHeart
                    text: "Log mindful minutes to Apple Health"
                    onClicked: root.backend.pressEnableHealthKit()
                }
                Item { width: 1; height: 8 }
                OutlineButton {
                    objectName: "logoutButton"
                    width: parent.width
                    visible: root.profile.logoutButton.visible
                    glyph: Theme.iconSignOut
                    text: "Sign out"
                    onClicked: root.backend.pressLogout()
                }
                UiText {
                    objectName: "versionLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    topPadding: 12
                    text: root.backend.versionLabel
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontNote
                }
            }
        }
    }

    FocusScope {
        id: details
        objectName: "accountDetails"
        anchors.fill: parent
        readonly property AccountDetailsPanel panel: root.backend.accountDetailsPanel
        visible: panel.visible
        focus: visible
        Keys.onEscapePressed: root.backend.pressBack()
        Accessible.role: Accessible.Pane
        Accessible.name: "Account details"
        Column {
            x: Theme.margin
            width: parent.width - 2 * Theme.margin
            spacing: Theme.spacing
            PanelHeader { title: "Account details"; onBack: root.backend.pressBack() }
            Rectangle {
                width: parent.width
                height: 72
                radius: Theme.smallRadius
                color: Theme.surface
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 16
                    spacing: 4
                    UiText { text: "E-mail"; color: Theme.textMuted; font.pixelSize: Theme.fontNote }
                    UiText {
                        objectName: "accountEmail"
                        text: details.panel.emailField
                        font.pixelSize: Theme.fontEmphasis
                    }
                }
            }
        }
    }

    FocusScope {
        id: community
        objectName: "accountCommunity"
        anchors.fill: parent
        readonly property CommunityPanel panel: root.backend.communityPanel
        visible: panel.visible
        focus: visible
        Keys.onEscapePressed: root.backend.pressBack()
        Accessible.role: Accessible.Pane
        Accessible.name: "Community"
        Column {
            x: Theme.margin
            width: parent.width - 2 * Theme.margin
            spacing: Theme.spacing
            PanelHeader { title: "Community"; onBack: root.backend.pressBack() }
            UiText {
                width: parent.width
                text: "Meet others who meditate with Duzuzuda, and hear first about new sessions."
                color: Theme.textMuted
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
            }
            OutlineButton {
                objectName: "facebookPageButton"
                width: parent.width
                glyph: Theme.iconFacebook
                text: "Facebook"
                focus: true
                onClicked: community.panel.OpenFacebookPage()
            }
            OutlineButton {
                objectName: "instagramButton"
                width: parent.width
                glyph: Theme.iconInstagram
                text: "Instagram"
                onClicked: community.panel.OpenInstagram()
            }
            OutlineButton {
                objectName: "twitterButton"
                width: parent.width
                glyph: Theme.iconTwitter
                text: "Twitter"
                onClicked: community.panel.OpenTwitter()
            }
        }
    }

    AccountTextPanel {
        objectName: "accountTerms"
        anchors.fill: parent
        panel: root.backend.termsAndConditionsPanel
        hyperlinks: root.backend.hyperlinks
        title: "Terms and conditions"
        text: "<b>Using Duzuzuda</b><br>Duzuzuda offers guided meditations and music for rest and "
              + "reflection. It is no medical advice or treatment: if you live with a health condition, "
              + "talk to a professional.<br><br><b>Your account</b><br>An account is made for you without "
              + "asking, so that your favourites can be kept. You can register it with your e-mail address "
              + "or sign in with Facebook, sign out, and ask for a new password at any time. Keep your "
              + "password to yourself.<br><br><b>The content</b><br>The meditations, texts and music are for "
              + "your own use in the app; please do not copy or pass them on.<br><br><b>Changes</b><br>The "
              + "catalogue grows and changes, and so may these terms; this page always shows the current ones."
        onBack: root.backend.pressBack()
    }
    AccountTextPanel {
        objectName: "accountPrivacy"
        anchors.fill: parent
        panel: root.backend.privacyPolicyPanel
        hyperlinks: root.backend.hyperlinks
        title: "Privacy policy"
        text: "<b>What our server keeps</b><br>Your account: its e-mail address when you register one (or "
              + "the identifier Facebook gives us when you sign in with Facebook), a hash of your password "
              + "and the list of your favourite meditations.<br><br><b>What stays on this device</b><br>Your "
              + "statistics (streaks, sessions, mindful minutes), the sessions you keep for offline use, "
              + "your reminder and the app's analytics log. None of it leaves the device. "
              + "Your session history (the day, meditation and minutes of each finished session, shown in your "
              + "progress calendar) stays on this device too."
              + "<br><br><b>Nothing sold, nothing passed on</b><br>We sell nothing about you and send nothing "
              + "to anyone else. A password-reset mail goes only to the address you typed.<br><br>Questions: "
              + "<a href=\"mailto:privacy@duzuzuda.example\">privacy@duzuzuda.example</a>"
        onBack: root.backend.pressBack()
    }

    ProgressView {
        objectName: "accountProgress"
        anchors.fill: parent
        panel: root.backend.progressPanel
    }

    // The daily reminder's own panel, shown while its back end is.
    Loader {
        objectName: "accountReminder"
        anchors.fill: parent
        readonly property UiElement panel: root.backend.reminderPanel
        active: panel !== null && panel.visible
        sourceComponent: root.reminderView
        onLoaded: (item as Item).forceActiveFocus()
    }

    LoginForm {
        objectName: "accountLogin"
        anchors.fill: parent
        panel: root.backend.loginPanel
        onBack: root.backend.pressBack()
    }
    RegisterForm {
        objectName: "accountRegister"
        anchors.fill: parent
        panel: root.backend.registerPanel
        onBack: root.backend.pressBack()
    }
}
