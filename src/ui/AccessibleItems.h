#pragma once

namespace dz {

// What assistive tools read of the app's items, where Qt 6.4 Quick gives them too much:
// - a text input that does not show what is typed (a password field) offers a bullet for each
//   character, never the characters: as its value, through its text interface and in the text
//   change events (Qt gives all three the text itself).
// Everything else is Qt's own interface. install() is called once, before the window loads.
class AccessibleItems {
public:
    static void install();
};

} // namespace dz
