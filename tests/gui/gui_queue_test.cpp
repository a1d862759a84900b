#include "toolkit/gui_queue.h"

#include <glibmm/exceptionhandler.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "gui_test_support.h"

namespace ostrivel {
namespace {

// Work posted together runs together: one that throws is reported, and the rest of its batch
// still runs (an automatic test waiting behind it would otherwise wait for ever).
TEST(GuiQueueTest, EveryPostedFunctionRunsWhateverAnotherThrows) {
  int reported = 0;
  auto handler = Glib::add_exception_handler([&] {
    try {
      throw;
    } catch (const std::runtime_error&) {
      ++reported;
    }
  });
  GuiQueue queue;
  std::vector<int> ran;
  std::thread poster([&] {
    queue.Post([] { throw std::runtime_error("first"); });
    queue.Post([&] { ran.push_back(2); });
    queue.Post([] { throw std::runtime_error("third"); });
    queue.Post([&] { ran.push_back(4); });
  });
  poster.join();
  EXPECT_TRUE(testing::RunUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{2, 4}));
  EXPECT_EQ(reported, 2);
  handler.disconnect();
}

}  // namespace
}  // namespace ostrivel
