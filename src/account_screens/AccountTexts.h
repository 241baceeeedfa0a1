#pragma once
#include <QString>

namespace dz {

// The account screens' own texts.
inline const QString FACEBOOK_LOGIN_CANCELLED_TEXT = QStringLiteral("Facebook login cancelled");
inline const QString RESET_INSTRUCTIONS_SENT_TEXT = QStringLiteral("Reset Password instructions sent to your email");
// A reset request that never reached the server.
inline const QString RESET_NOT_SENT_TEXT =
    QStringLiteral("The reset link could not be sent. Try again when you are connected.");
inline const QString PASSWORD_CHANGED_TEXT = QStringLiteral("Password has been changed successfully");
inline const QString ENTER_PASSWORD_TEXT = QStringLiteral("Please enter a password");
// A change the server did not take (an old or used link, a password it refused, no answer).
inline const QString PASSWORD_NOT_CHANGED_TEXT =
    QStringLiteral("The password could not be changed. Ask for a new reset link and try again.");
inline const QString VERSION_PREFIX = QStringLiteral("Version ");

} // namespace dz
