// The tests' screenshots on disk (see screenshot.h).
#include "harness/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace e2e {

// Creates the screenshot folder on demand before the PNG is written. A test that saves several
// pictures prints each path, but its "screenshot" property keeps the last.
std::string save_screenshot(const Picture& picture, const std::string& name) {
    std::filesystem::create_directories(E2E_SCREENSHOT_DIR);
    const std::string path = std::string(E2E_SCREENSHOT_DIR) + "/" + name + ".png";
    picture.save_png(path);
    std::cout << "screenshot: " << path << std::endl;
    ::testing::Test::RecordProperty("screenshot", path);
    return path;
}

}  // namespace e2e
