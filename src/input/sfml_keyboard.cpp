// The portable keyboard source: only the window library's key events. Built
// against SFML 2.6 or later it reads keys by scancode, that is by position;
// SFML 2.5 has only key codes, which follow the letters the layout prints.
// The window library cannot sleep until input arrives, so the loop sleeps
// in short steps.
#include "input/keyboard_source.h"

#include "music/data.h"
#include "input/keys.h"

#include <SFML/Config.hpp>
#include <SFML/System/Sleep.hpp>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <deque>
#include <optional>
#include <utility>

#if SFML_VERSION_MAJOR > 2 || (SFML_VERSION_MAJOR == 2 && SFML_VERSION_MINOR >= 6)
#define MAQAM_SFML_SCANCODES 1
#endif

namespace {

// The longest the loop sleeps between two looks at the window's events.
constexpr int poll_step_ms = 1;

#ifdef MAQAM_SFML_SCANCODES
using Scan = sf::Keyboard::Scan;

// The position (XKB key name) of each scancode that plays or chooses.
const std::pair<sf::Keyboard::Scancode, const char*> scancode_positions[] = {
    {Scan::Q, "AD01"}, {Scan::W, "AD02"}, {Scan::E, "AD03"}, {Scan::R, "AD04"}, {Scan::T, "AD05"},
    {Scan::Y, "AD06"}, {Scan::U, "AD07"}, {Scan::I, "AD08"}, {Scan::O, "AD09"}, {Scan::P, "AD10"},
    {Scan::A, "AC01"}, {Scan::S, "AC02"}, {Scan::D, "AC03"}, {Scan::F, "AC04"}, {Scan::G, "AC05"},
    {Scan::H, "AC06"}, {Scan::J, "AC07"}, {Scan::K, "AC08"}, {Scan::L, "AC09"},
    {Scan::Z, "AB01"}, {Scan::X, "AB02"}, {Scan::C, "AB03"}, {Scan::V, "AB04"}, {Scan::B, "AB05"},
    {Scan::N, "AB06"}, {Scan::M, "AB07"},
    {Scan::Num1, "AE01"}, {Scan::Num2, "AE02"}, {Scan::Num3, "AE03"}, {Scan::Num4, "AE04"},
    {Scan::Num5, "AE05"}, {Scan::Num6, "AE06"}, {Scan::Num7, "AE07"}, {Scan::Num8, "AE08"},
};

std::string positionOf(const sf::Event::KeyEvent& key) {
    for (const auto& [scancode, position] : scancode_positions)
        if (scancode == key.scancode) return position;
    return {};
}
std::optional<int> noteKey(const sf::Event::KeyEvent& key) { return noteKeyAt(positionOf(key)); }
std::optional<std::string> maqamKey(const sf::Event::KeyEvent& key) { return maqamKeyAt(positionOf(key)); }
#else
std::optional<int> noteKey(const sf::Event::KeyEvent& key) { return noteKeyIndex(key.code); }
std::optional<std::string> maqamKey(const sf::Event::KeyEvent& key) { return maqamForKey(key.code); }
#endif

}  // namespace

struct KeyboardSource::Impl {
    std::deque<KeyboardEvent> events;
};

KeyboardSource::KeyboardSource(sf::WindowHandle) : impl_(std::make_unique<Impl>()) {}

KeyboardSource::~KeyboardSource() = default;

void KeyboardSource::onDisplayLost(std::function<void()>) {}

bool KeyboardSource::displayLostElsewhere() { return false; }

void KeyboardSource::endForLostDisplay() { std::_Exit(1); }

void KeyboardSource::windowEvent(const sf::Event& event) {
    using Type = KeyboardEvent::Type;
    auto& events = impl_->events;
    switch (event.type) {
    case sf::Event::KeyPressed:
        if (const auto key = noteKey(event.key)) events.push_back({Type::NotePressed, *key, event.key.shift, {}});
        else if (auto maqam = maqamKey(event.key)) events.push_back({Type::MaqamChosen, -1, false, std::move(*maqam)});
        break;
    case sf::Event::KeyReleased:
        if (const auto key = noteKey(event.key)) events.push_back({Type::NoteReleased, *key, false, {}});
        break;
    case sf::Event::LostFocus:
        events.push_back({Type::FocusLost, -1, false, {}});
        break;
    default:
        break;
    }
}

bool KeyboardSource::next(KeyboardEvent& event) {
    if (impl_->events.empty()) return false;
    event = std::move(impl_->events.front());
    impl_->events.pop_front();
    return true;
}

bool KeyboardSource::keysComeWithWindowEvents() { return true; }

KeyboardSource::Wake KeyboardSource::wait(int timeoutMs, const std::vector<int>& extraFds) {
    // Nothing here can sleep on the window or on the descriptors: sleep a
    // short step and let the caller look at everything again.
    if (impl_->events.empty() && timeoutMs > 0) sf::sleep(sf::milliseconds(std::min(timeoutMs, poll_step_ms)));
    Wake wake;
    wake.readyFds = extraFds;
    return wake;
}

std::vector<char32_t> KeyboardSource::printedLetters() const {
#ifdef MAQAM_SFML_SCANCODES
    std::vector<char32_t> letters(number_of_keys, 0);
    for (const auto& [scancode, position] : scancode_positions) {
        const auto key = noteKeyAt(position);
        if (!key) continue;
        const sf::String printed = sf::Keyboard::getDescription(scancode);
        if (printed.getSize() != 1) continue;
        // The capital only where it is this letter's own (a Greek final sigma stays as printed).
        const auto letter = static_cast<std::wint_t>(printed[0]);
        const std::wint_t capital = std::towupper(letter);
        letters[*key] = static_cast<char32_t>(std::towlower(capital) == letter ? capital : letter);
    }
    return letters;
#else
    return std::vector<char32_t>(number_of_keys, 0);  // the US letters
#endif
}
