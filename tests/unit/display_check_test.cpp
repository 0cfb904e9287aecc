// The line printed when there is no X display for the window.
#include "screen/display_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* display;
    std::string names;  // what the line must say about the setting
};

TEST(NoDisplay, OneLineThatSaysWhatIsWrongAndWhatToDo) {
    const std::vector<Case> cases = {
        {nullptr, "DISPLAY is not set"},
        {"", "DISPLAY is not set"},
        {":99", "\":99\""},
        {"remote.example:1.0", "\"remote.example:1.0\""},
    };
    for (const auto& c : cases) {
        const std::string message = noDisplayMessage(c.display);
        SCOPED_TRACE(message);
        EXPECT_EQ(message.rfind("maqam: cannot open X11 display", 0), 0u);
        EXPECT_NE(message.find(c.names), std::string::npos);
        EXPECT_NE(message.find("desktop session"), std::string::npos);
        EXPECT_NE(message.find("XWayland"), std::string::npos);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

}  // namespace
