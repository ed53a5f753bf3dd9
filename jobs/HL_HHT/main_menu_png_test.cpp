// pdt --png on the main menu: the picture of the LCD is compared pixel for
// pixel with the stored one (tests/main_menu.png, also shown in README.md).
// The glyphs come from the packaged fonts at build time, so a change of the
// rendering or of those fonts shows here.
#include <gtest/gtest.h>

#include <filesystem>

#include "terminal/device/screen_png.h"
#include "testing/job_session_support.h"

namespace terminal::testing {
namespace {

class MainMenuPicture : public JobSession {
 protected:
  void SetUp() override { InstallJobs({}); }
};

TEST_F(MainMenuPicture, MatchesTheStoredPicture) {
  const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
  std::filesystem::copy_file(here / "tests" / "main_menu.disk" / "ProdFile.csv", disk_ / "ProdFile.csv");
  const std::filesystem::path pictures = disk_ / "png";
  ASSERT_EQ(Run("key x\nexpect row 0 -----MAIN  MENU-----\nquit\n", {"taskel.exe", "HL_HHT.EXE"},
                {"--png", pictures.string()}),
            0);
  // Dumps: the title, the menu at the wait, the menu once more at the end.
  Picture menu;
  Picture stored;
  std::string err;
  ASSERT_TRUE(ReadPng(pictures / "0002.png", &menu, &err)) << err;
  ASSERT_TRUE(ReadPng(here / "tests" / "main_menu.png", &stored, &err)) << err;
  ASSERT_EQ(menu.width, stored.width);
  ASSERT_EQ(menu.height, stored.height);
  size_t differing = 0;
  for (size_t i = 0; i < menu.rgb.size(); ++i) differing += menu.rgb[i] != stored.rgb[i];
  EXPECT_EQ(differing, 0u) << "values that differ from the stored picture";
  // The title is another picture.
  Picture title;
  ASSERT_TRUE(ReadPng(pictures / "0001.png", &title, &err)) << err;
  EXPECT_NE(title, stored);
}

}  // namespace
}  // namespace terminal::testing
