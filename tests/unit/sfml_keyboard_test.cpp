// The portable keyboard source: the window library's key events become the
// instrument's, each press with the Shift state it carried.
#include "input/keyboard_source.h"

#include <SFML/Config.hpp>
#include <gtest/gtest.h>

#if SFML_VERSION_MAJOR > 2 || (SFML_VERSION_MAJOR == 2 && SFML_VERSION_MINOR >= 6)
#define KEYS_BY_SCANCODE 1  // the source reads scancodes, the positions of the keys
#endif

namespace {

using Key = sf::Keyboard::Key;
using Type = KeyboardEvent::Type;

sf::Event keyEvent(sf::Event::EventType type, Key code, bool shift) {
    sf::Event event{};
    event.type = type;
    event.key.code = code;
#ifdef KEYS_BY_SCANCODE
    event.key.scancode = sf::Keyboard::delocalize(code);  // the US key at the same place
#endif
    event.key.shift = shift;
    return event;
}

}  // namespace

TEST(PortableKeyboard, WindowEventsBecomeKeyboardEvents) {
    const struct {
        sf::Event event;
        bool taken;
        KeyboardEvent expected;
    } cases[] = {
        {keyEvent(sf::Event::KeyPressed, Key::Q, false), true, {Type::NotePressed, 0, false, {}}},
        {keyEvent(sf::Event::KeyPressed, Key::H, true), true, {Type::NotePressed, 15, true, {}}},
        {keyEvent(sf::Event::KeyPressed, Key::M, true), true, {Type::NotePressed, 25, true, {}}},
        {keyEvent(sf::Event::KeyReleased, Key::H, true), true, {Type::NoteReleased, 15, false, {}}},
        {keyEvent(sf::Event::KeyPressed, Key::Num3, false), true, {Type::MaqamChosen, -1, false, "Sigah"}},
        {keyEvent(sf::Event::KeyPressed, Key::Num8, true), true, {Type::MaqamChosen, -1, false, "Nahawand"}},
        {keyEvent(sf::Event::KeyReleased, Key::Num3, false), false, {}},
        {keyEvent(sf::Event::KeyPressed, Key::Num9, false), false, {}},
        {keyEvent(sf::Event::KeyPressed, Key::LShift, true), false, {}},
        {keyEvent(sf::Event::KeyPressed, Key::Space, false), false, {}},
        {[] { sf::Event e{}; e.type = sf::Event::LostFocus; return e; }(), true, {Type::FocusLost, -1, false, {}}},
        {[] { sf::Event e{}; e.type = sf::Event::GainedFocus; return e; }(), false, {}},
        {[] { sf::Event e{}; e.type = sf::Event::Resized; return e; }(), false, {}},
    };
    KeyboardSource source(sf::WindowHandle{});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        source.windowEvent(c.event);
        KeyboardEvent taken;
        ASSERT_EQ(source.next(taken), c.taken) << "case " << i;
        if (!c.taken) continue;
        EXPECT_EQ(taken.type, c.expected.type) << "case " << i;
        EXPECT_EQ(taken.keyIndex, c.expected.keyIndex) << "case " << i;
        EXPECT_EQ(taken.raised, c.expected.raised) << "case " << i;
        EXPECT_EQ(taken.maqam, c.expected.maqam) << "case " << i;
        EXPECT_FALSE(source.next(taken)) << "case " << i << ": one event each";
    }
}

TEST(PortableKeyboard, EventsAreTakenInTheOrderTheyCame) {
    KeyboardSource source(sf::WindowHandle{});
    source.windowEvent(keyEvent(sf::Event::KeyPressed, Key::J, false));
    source.windowEvent(keyEvent(sf::Event::KeyPressed, Key::J, true));  // a repeat with Shift down by now
    source.windowEvent(keyEvent(sf::Event::KeyReleased, Key::J, true));
    KeyboardEvent a, b, c;
    ASSERT_TRUE(source.next(a) && source.next(b) && source.next(c));
    EXPECT_EQ(a.type, Type::NotePressed);
    EXPECT_FALSE(a.raised);
    EXPECT_EQ(b.type, Type::NotePressed);
    EXPECT_TRUE(b.raised);
    EXPECT_EQ(c.type, Type::NoteReleased);
    // Nothing waits: the wait does not sleep long, and reports the extra
    // descriptors as worth reading, since it cannot watch them.
    const KeyboardSource::Wake wake = source.wait(0, {7, 9});
    EXPECT_EQ(wake.readyFds, (std::vector<int>{7, 9}));
}

#ifndef KEYS_BY_SCANCODE
TEST(PortableKeyboard, LayoutCharactersAreNotKnownWithKeyCodes) {
    // With SFML 2.5's key codes the map keeps the US letters.
    KeyboardSource source(sf::WindowHandle{});
    EXPECT_EQ(source.printedLetters(), std::vector<char32_t>(26, 0));
}
#endif
