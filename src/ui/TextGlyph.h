#pragma once
#include <QString>
#include <optional>

namespace dz {

// Sets `label` to the one 16-bit character whose code `value` gives in
// hexadecimal (0-9, a-f in either case, white space around allowed, no prefix or
// sign), e.g. "f04b" for the play glyph of the icon font. On bad input the
// label is left as it was and the error text is returned.
[[nodiscard]] std::optional<QString> SetTextUnicode(QString &label, const QString &value);

} // namespace dz
