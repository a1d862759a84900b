#include "preview/background_preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "preview/preview.h"

namespace ostrivel {
namespace {

// No memory for a test's bytes is told like a page that could not be written, and the tests
// after it run: the worker thread neither ends nor takes the program with it.
TEST(BackgroundPreviewTest, NoMemoryForATestIsToldAndTheNextTestRuns) {
  std::vector<std::string> shown, notices;
  BackgroundPreview preview([&](const TestedPage& page) { shown.push_back(page.path); },
                            [&](const std::string& message) { notices.push_back(message); });
  preview.Start([]() -> std::string { throw std::bad_alloc(); });
  ASSERT_TRUE(testing::RunUntil([&] { return !notices.empty(); }));
  EXPECT_EQ(notices, std::vector<std::string>{PreviewWriteFailureMessage(ENOMEM)});
  preview.Start([] { return std::string("<title>after</title>"); });
  ASSERT_TRUE(testing::RunUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(::access(shown.front().c_str(), F_OK), 0);
  ::unlink(shown.front().c_str());
}

}  // namespace
}  // namespace ostrivel
