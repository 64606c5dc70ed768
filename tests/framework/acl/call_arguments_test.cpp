// Bounded parsing of call arguments.
#include "framework/acl/call_arguments.h"

#include <gtest/gtest.h>

namespace {

using namespace orvanel::framework::acl;

// For example, nested(2) is "[[]]", an array nested two levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(CallArguments, AcceptsOrdinaryArguments) {
  auto args = parse_call_arguments(R"({"path": "a", "options": {"baseDir": 14}, "list": [1, 2]})");
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(args->at("options").at("baseDir"), 14);
  // Member order is kept as sent.
  EXPECT_EQ(args->begin().key(), "path");
}

// Refused texts: empty, truncated, missing value, trailing comma, an invalid UTF-8 byte, trailing
// text, and a comment.
TEST(CallArguments, RejectsCleanly) {
  const char* bad[] = {"",         "{", "{\"a\":}", "[1,]", "{\"a\": \"\xff\"}", "{\"a\": 1} x",
                       "// no\n{}"};
  for (const char* text : bad) EXPECT_FALSE(parse_call_arguments(text).ok()) << text;
}

// 128 levels pass; 129 fail with an error naming the limit. A million levels, or half a million
// unclosed brackets, must still be refused without overflowing the stack.
TEST(CallArguments, DepthLimit) {
  EXPECT_TRUE(parse_call_arguments(nested(128)).ok());
  auto deep = parse_call_arguments(nested(129));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().find("128"), std::string::npos);
  // Far too deep for recursion: still a clean rejection.
  EXPECT_FALSE(parse_call_arguments(nested(1'000'000)).ok());
  EXPECT_FALSE(parse_call_arguments(std::string(500'000, '[')).ok());
}

// The first text is 15 bytes, under the 16-byte limit. The second is 19 bytes, and its error must
// name the limit.
TEST(CallArguments, SizeLimit) {
  CallArgumentLimits limits;
  limits.max_bytes = 16;
  EXPECT_TRUE(parse_call_arguments(R"({"a": "123456"})", limits).ok());
  auto large = parse_call_arguments(R"({"a": "1234567890"})", limits);
  ASSERT_FALSE(large.ok());
  EXPECT_NE(large.error().find("16"), std::string::npos);
}

}  // namespace
