// The message box's face: it keeps within the screen it shows on, at that screen's scale, and its
// button is where it says it is.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/gfx_util.h"
#include "gfx/text.h"
#include "ui/message_box.h"

namespace {

RgbaImage face_image(const MessageBoxFace& face) {
    RgbaImage image(face.width, face.height);
    image.pixels.resize(size_t(face.width) * face.height * 4);
    for (size_t i = 0; i < face.pixels.size(); ++i) {
        const uint32_t p = face.pixels[i];
        image.pixels[i * 4] = uint8_t(p >> 16);
        image.pixels[i * 4 + 1] = uint8_t(p >> 8);
        image.pixels[i * 4 + 2] = uint8_t(p);
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

TEST(MessageBoxFace, KeepsWithinTheScreenWithItsButtonAndTextInside) {
    std::string long_error = "URVO could not start:\n\n";
    while (long_error.size() < 1340) long_error += "The window system stopped: Lost the connection to the display. ";
    long_error += "Details are in launcher.log.";
    const struct {
        const char* name;
        MessageKind kind;
        std::string text;
        MessageBoxRoom room;
        bool cut;  // the text is too long for the screen
    } cases[] = {
        {"already_running_1080", MessageKind::Info, "URVO is already running.", {1.0, 1920, 1080}, false},
        {"already_running_2160", MessageKind::Info, "URVO is already running.", {2.0, 3840, 2160}, false},
        {"long_error_720", MessageKind::Error, long_error, {1.0, 1280, 720}, true},
        {"long_error_narrow", MessageKind::Error, long_error, {1.0, 400, 300}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnTextLog drawn;
        const MessageBoxFace face = draw_message_box_face(test_fonts(), c.kind, "URVO", c.text, c.room);
        ASSERT_EQ(face.pixels.size(), size_t(face.width) * face.height);
        EXPECT_LE(face.width, c.room.screen_width);
        EXPECT_LE(face.height, c.room.screen_height);
        EXPECT_GE(face.button_x, 0);
        EXPECT_GE(face.button_y, 0);
        EXPECT_LE(face.button_x + face.button_width, int(face.width));
        EXPECT_LE(face.button_y + face.button_height, int(face.height));
        // The button is drawn where clicks are taken: its blue at its middle.
        const uint32_t middle = face.pixels[size_t(face.button_y + face.button_height / 4) * face.width +
                                            size_t(face.button_x + face.button_width / 8)];
        EXPECT_EQ(middle, 0x2E8CFFu) << std::hex << middle;
        std::vector<std::string> body;  // the text's lines, under the icon's mark and the title
        for (const DrawnText& line : drawn.lines) {
            EXPECT_LE(line.x1, float(face.width)) << line.text;
            EXPECT_LE(line.y1, float(face.height)) << line.text;
            if (line.source == c.text) body.push_back(line.text);
        }
        ASSERT_FALSE(body.empty());
        // A message too long for the screen keeps its end, which says what went wrong.
        EXPECT_EQ(body.front().starts_with("..."), c.cut) << body.front();
        EXPECT_TRUE(c.text.ends_with(body.back())) << body.back();
        if (auto png = encode_png(face_image(face))) (void)write_file(artifact_path(std::string("message_box_") + c.name + ".png"), *png);
    }
}

}  // namespace
