// Copying and writing JSON without recursion: the same results as the library, at any depth
// a call may carry, on small thread stacks and on the runtime's own threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../../shell/src/json_reader.h"
#include "../../../shell/src/json_tree.h"
#include "shell/runtime.h"

namespace {

using shell::Json;

// Gives the reference text the tests compare against: compact, non-ASCII left unescaped, and bytes
// that are not UTF-8 replaced by U+FFFD. Without the replace handler the library would throw on
// the broken strings below.
std::string library_dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json random_scalar(std::mt19937& random) {
  // Mixes valid text with broken UTF-8: stray bytes, cut sequences, an overlong form, an encoded
  // surrogate. The explicit length 8 keeps the bytes after the NUL, which a plain literal would
  // lose.
  static const std::vector<std::string> strings = {
      "", "plain", "quote \" backslash \\ slash /", "\b\f\n\r\t", std::string("nul \0 in", 8), "\x01\x1f\x7f",
      "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\xEF\xBF\xBD", "bad \xFF byte", "cut \xE4\xB8", "\xC0\xAF",
      "\xED\xA0\x80 encoded surrogate", std::string(600, 'x') + "\xC3"};
  // Remainders 6, 7 and 8 all reach the default, so a third of the draws are strings.
  switch (random() % 9) {
    case 0: return nullptr;
    case 1: return random() % 2 == 0;
    // One draw fills the upper 32 bits and another the lower 32, so values beyond the signed
    // 64-bit range turn up too.
    case 2: return static_cast<std::uint64_t>(random()) << 32 | random();
    case 3: return -static_cast<std::int64_t>(random());
    case 4: {
      // NaN and infinity have no JSON form; the library writes them as null, and dump_json has to
      // match that.
      static const std::vector<double> doubles = {0.0, -0.0, 0.1, 1.5e300, 5e-324, -2.5, 1e21, 123456.789,
                                                  std::numeric_limits<double>::quiet_NaN(),
                                                  std::numeric_limits<double>::infinity()};
      return doubles[random() % doubles.size()];
    }
    // JSON text has no binary kind either, so this checks that the writer follows the library's
    // own rendering of one.
    case 5: return Json::binary({1, 2, 3});
    default: return strings[random() % strings.size()];
  }
}

Json random_tree(std::mt19937& random, int depth) {
  // Depth 0 ends the recursion, and one node in four stops early, so branches of one tree differ
  // in length.
  if (depth == 0 || random() % 4 == 0) return random_scalar(random);
  std::size_t count = random() % 5;
  if (random() % 2 == 0) {
    Json array = Json::array();
    for (std::size_t i = 0; i < count; ++i) array.push_back(random_tree(random, depth - 1));
    return array;
  }
  Json object = Json::object();
  for (std::size_t i = 0; i < count; ++i) {
    auto key = random_scalar(random);
    // A drawn string becomes the key, anything else falls back to the index. A repeated key
    // overwrites its earlier member, so an object may end up with fewer than `count` members.
    object[key.is_string() ? key.get<std::string>() : std::to_string(i)] = random_tree(random, depth - 1);
  }
  return object;
}

TEST(JsonTree, WritesAndCopiesAsTheLibraryDoes) {
  // The fixed seed makes every run see the same trees, so a failure can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    // The depth limit cycles from 1 to 12: round 0 gives 1, round 11 gives 12, round 12 gives 1
    // again.
    Json value = random_tree(random, 1 + round % 12);
    std::string expected = library_dump(value);
    ASSERT_EQ(shell::dump_json(value), expected);
    Json copy = shell::copy_json(value);
    // The copy is written by the library, not by dump_json, so a fault in one of the two functions
    // cannot hide a fault in the other.
    ASSERT_EQ(library_dump(copy), expected);
    // Same kinds too: == takes 1 and 1.0 (and any two NaNs) loosely.
    ASSERT_EQ(copy.type(), value.type());
  }
  // Covers empty containers, alone and nested, and an empty key, where separators and closing
  // brackets are easiest to get wrong.
  for (const Json& edge : {Json(), Json::array(), Json::object(), Json::parse(R"([[],{},[[]],{"":{}}])")}) {
    EXPECT_EQ(shell::dump_json(edge), library_dump(edge));
    EXPECT_EQ(library_dump(shell::copy_json(edge)), library_dump(edge));
  }
}

// Nested `levels` deep, in three shapes, with a string at the bottom.
std::string nested_text(std::size_t levels, int shape) {
  // `close` is gathered in opening order and reversed at the end, which works because each closer
  // is one character. Two levels of shape 2 give `[{"k":` and `]}`, and the reversed `}]` closes
  // the inner object first.
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    bool object = shape == 1 || (shape == 2 && i % 2 == 1);
    open += object ? "{\"k\":" : "[";
    close += object ? "}" : "]";
  }
  // The doubled backslash puts a six-character escape for a lone surrogate into the text, not a
  // raw byte.
  return open + "\"bottom \\ud83d\"" + std::string(close.rbegin(), close.rend());
}

// Reads, copies, writes and frees a value as deep as arguments may be.
void round_trip_deepest(std::string& failure) {
  // `failure` is written only when something goes wrong, so the caller must pass it in empty. A
  // read error stops the run; a mismatch lets the remaining shapes go on.
  for (int shape = 0; shape < 3; ++shape) {
    std::string text = nested_text(shell::MAX_ARGUMENT_DEPTH, shape);
    auto read = shell::read_json_arguments(text);
    if (!read) {
      failure = read.error();
      return;
    }
    Json copy = shell::copy_json(read.value());
    std::string written = shell::dump_json(copy);
    std::string expected = text;
    // The input has no blanks between tokens, so compact output must equal it except here: the
    // lone surrogate has no UTF-8 form and comes out as the three bytes of U+FFFD.
    expected.replace(expected.find("\\ud83d"), 6, "\xEF\xBF\xBD");
    if (written != expected) failure = "shape " + std::to_string(shape) + " written differently";
  }
}

// Runs `body` on a fresh thread with a stack of `bytes`.
void on_stack_of(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  // The new thread takes ownership of this heap copy and deletes it after the call.
  auto* job = new std::function<void()>(body);
  ASSERT_EQ(pthread_create(&thread, &attributes,
                           [](void* data) -> void* {
                             auto* run = static_cast<std::function<void()>*>(data);
                             (*run)();
                             delete run;
                             return nullptr;
                           },
                           job),
            0);
  pthread_attr_destroy(&attributes);
  // The body may refer to the caller's locals, so it has to be finished before this returns.
  pthread_join(thread, nullptr);
}

TEST(JsonTree, TheDeepestArgumentsFitASmallStack) {
  // A quarter of a MiB: the library's recursive copy or dump would need many MiB here.
  std::string failure = "did not run";
  on_stack_of(256 * 1024, [&] {
    failure.clear();
    round_trip_deepest(failure);
  });
  EXPECT_EQ(failure, "");
}

TEST(JsonTree, TheDeepestArgumentsOnTheRuntimesThreads) {
  shell::Runtime runtime(1, 1);
  auto blocking = runtime.run_blocking<std::string>([] {
    std::string failure;
    round_trip_deepest(failure);
    return failure;
  });
  ASSERT_TRUE(blocking.ok());
  EXPECT_EQ(blocking.value(), "");
  // The same round trip now runs on a worker instead of a blocking thread; waiting on the future
  // keeps the captured promise in scope until the result is there.
  std::promise<std::string> worker;
  runtime.spawn([&] {
    std::string failure;
    round_trip_deepest(failure);
    worker.set_value(failure);
  });
  EXPECT_EQ(worker.get_future().get(), "");
}

}  // namespace
