// Stream state that must not leak from one use of a stream to the next.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tirk::test {
namespace {

TEST(InputStreamReuse, AttachingAgainStartsWithoutEndOfInputAtPositionZero) {
  const Bytes two = {1, 2};
  const Bytes four = {1, 2, 3, 4};
  InputStream stream;
  stream.attachMemory(two);
  std::uint8_t buffer[8];
  EXPECT_EQ(stream.read(buffer, 8), 2u);
  ASSERT_TRUE(stream.eof());

  stream.attachMemory(four);
  EXPECT_FALSE(stream.eof());
  EXPECT_EQ(stream.tell(), 0u);
  EXPECT_EQ(stream.read(buffer, 4), 4u);
  EXPECT_FALSE(stream.eof()) << "reading exactly the last byte must not signal the end";
  EXPECT_EQ(stream.tell(), 4u);
}

}  // namespace
}  // namespace tirk::test
