#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/update_commands.h"

namespace velka {
namespace {

namespace fs = std::filesystem;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh private directory per test; the download directory lies inside it.
class UpdateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velka-update-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    directory_ = base_ + "/velka-update";
  }
  void TearDown() override { fs::remove_all(base_); }

  std::string base_;
  std::string directory_;
  DownloadSlot slot_;
};

TEST(Base64Chunk, DecodesLenientlyAndStopsAtTheFirstPad) {
  struct Case {
    std::string data;
    std::optional<std::string> bytes;  // absent: "bad base64"
  };
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QQ", "A"},
      {"Q", ""},
      {"QQ==garbage", "A"},
      {"QQ==!!**", "A"},
      {"QQ-", std::nullopt},
      {"QQ_", std::nullopt},
      {"Zm9v\r\nYmFy", "foobar"},
      {" Z m\t9v\n", "foo"},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYmE", "fooba"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAEC", std::string("\x00\x01\x02", 3)},
      {"=QQ", ""},
      {"Zm9v\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = decode_base64_chunk(c.data);
    if (c.bytes) {
      ASSERT_TRUE(decoded.ok()) << c.data;
      EXPECT_EQ(text_of(decoded.value()), *c.bytes) << c.data;
    } else {
      ASSERT_FALSE(decoded.ok()) << c.data;
      EXPECT_EQ(decoded.error(), "bad base64");
    }
  }
}

TEST(Base64Chunk, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < all.size(); i += 3) {
    unsigned chunk = static_cast<unsigned>(all[i]) << 16;
    std::size_t n = std::min<std::size_t>(3, all.size() - i);
    if (n > 1) chunk |= static_cast<unsigned>(all[i + 1]) << 8;
    if (n > 2) chunk |= all[i + 2];
    for (std::size_t k = 0; k < 4; ++k) encoded.push_back(k <= n ? digits[(chunk >> (18 - 6 * k)) & 63] : '=');
  }
  auto decoded = decode_base64_chunk(encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), all);
}

// The decoder as first written, one character at a time: the reference for the table decoder.
std::optional<std::string> one_at_a_time(std::string_view data) {
  std::string out;
  std::uint16_t accumulator = 0;
  unsigned pending = 0;
  for (char c : data) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    if (value < 0) return std::nullopt;
    accumulator = static_cast<std::uint16_t>((accumulator << 6) | static_cast<unsigned>(value));
    if (pending < 2) {
      pending += 6;
    } else {
      pending -= 2;
      out.push_back(static_cast<char>(static_cast<std::uint8_t>(accumulator >> pending)));
    }
  }
  return out;
}

void expect_like_reference(ChunkDecoder& decoder, const std::string& data) {
  auto expected = one_at_a_time(data);
  auto fresh = decode_base64_chunk(data);
  auto reused = decoder.decode(data);
  ASSERT_EQ(fresh.ok(), expected.has_value()) << testing::PrintToString(data);
  ASSERT_EQ(reused.ok(), expected.has_value()) << testing::PrintToString(data);
  if (!expected) {
    EXPECT_EQ(fresh.error(), "bad base64");
    EXPECT_EQ(reused.error(), "bad base64");
    return;
  }
  ASSERT_EQ(text_of(fresh.value()), *expected) << testing::PrintToString(data);
  ASSERT_EQ(std::string(reused.value().begin(), reused.value().end()), *expected) << testing::PrintToString(data);
}

TEST(Base64Chunk, TheTableDecoderAgreesWithTheOneCharacterDecoder) {
  ChunkDecoder decoder;
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Every text of up to three characters from an alphabet of digits and of every kind of
  // special byte, at every alignment of the four-character groups.
  const std::string specials = std::string("AZaz09+/= \t\n\r-_.\x80\xFF", 18) + std::string(1, '\0');
  for (const std::string& prefix : {std::string(), std::string("Q"), std::string("QU"), std::string("QUI"),
                                    std::string("QUJD"), std::string("QUJDRA")}) {
    expect_like_reference(decoder, prefix);
    for (char a : specials) {
      expect_like_reference(decoder, prefix + a);
      for (char b : specials) {
        expect_like_reference(decoder, prefix + a + b);
        for (char c : specials) expect_like_reference(decoder, prefix + a + b + c);
      }
    }
  }
  // Random texts: mostly digits, with white space, pads and strangers sprinkled at random
  // places, and lengths that are and are not multiples of four; the decoder's buffer is
  // reused from text to text, growing and shrinking.
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    std::size_t length = random() % (round % 100 == 0 ? 70000 : 300);
    std::string data;
    for (std::size_t i = 0; i < length; ++i) {
      unsigned pick = random() % 1000;
      if (pick < 3) data.push_back("\t\n\r "[random() % 4]);
      else if (pick < 4 && round % 2 == 0) data.push_back('=');
      else if (pick < 5 && round % 3 == 0) data.push_back(static_cast<char>(random() % 256));
      else data.push_back(digits[random() % 64]);
    }
    expect_like_reference(decoder, data);
    if (HasFatalFailure()) return;
  }
  // Lines wrapped every 76 characters, as some encoders write them.
  std::string wrapped;
  for (int i = 0; i < 2000; ++i) wrapped += digits[static_cast<std::size_t>(i * 7) % 64] + std::string(i % 76 == 75 ? "\r\n" : "");
  expect_like_reference(decoder, wrapped);
}

TEST(Base64Chunk, TheDecodersBufferIsKeptForSameSizedChunksOnly) {
  ChunkDecoder decoder;
  std::string chunk(1 << 20, 'Q');
  ASSERT_TRUE(decoder.decode(chunk).ok());
  const std::uint8_t* first = decoder.decode(chunk).value().data();
  EXPECT_EQ(decoder.decode(std::string(1000, 'Q')).value().data(), first);
  EXPECT_EQ(decoder.decode(chunk).value().data(), first);
  EXPECT_EQ(decoder.kept_bytes(), decoded_capacity(chunk));
  // One very large chunk is not kept for the rest of the run.
  auto big = decoder.decode(std::string(16u << 20, 'Q'));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big.value().size(), 12u << 20);
  EXPECT_EQ(decoder.kept_bytes(), 0u);
  EXPECT_EQ(decoder.decode("QUJD").value().size(), 3u);
}

TEST(InstallerName, CleansAndChecksTheKind) {
  struct Case {
    std::string filename;
    std::string outcome;  // the clean name, or the failure text
  };
  const Case cases[] = {
      {"velka-setup-1.2.exe", "velka-setup-1.2.exe"},
      {"C:\\Users\\me\\Downloads\\VelkaSetup.EXE", "VelkaSetup.EXE"},
      {"downloads/velka.msi", "velka.msi"},
      {"a/b\\c/d.deb", "d.deb"},
      {"Velka Desktop (x86_64).AppImage", "VelkaDesktopx86_64.AppImage"},
      {"velka.aPpImAgE", "velka.aPpImAgE"},
      {"..velka.deb..", "velka.deb"},
      {"velka.deb.", "velka.deb"},
      {"v\xc3\xa9lka.deb", "vlka.deb"},
      {"", "bad installer name"},
      {"installers/", "bad installer name"},
      {"C:\\installers\\", "bad installer name"},
      {"...", "bad installer name"},
      {"\xd9\x88\xd9\x84\xda\xa9\xd8\xa7", "bad installer name"},
      {"\xd9\x88\xd9\x84\xda\xa9\xd8\xa7.deb", "unsupported installer kind"},
      {".deb", "unsupported installer kind"},
      {"velka.tar.gz", "unsupported installer kind"},
      {"velka.exe.txt", "unsupported installer kind"},
      {"velka.debx", "unsupported installer kind"},
      {std::string(124, 'a') + ".deb", std::string(124, 'a') + ".deb"},
      {std::string(125, 'a') + ".deb", "bad installer name"},
      {std::string(124, 'a') + " !.deb", std::string(124, 'a') + ".deb"},
  };
  for (const auto& c : cases) {
    auto cleaned = clean_installer_name(c.filename);
    EXPECT_EQ(cleaned.ok() ? cleaned.value() : cleaned.error(), c.outcome) << c.filename;
  }
}

TEST(ProgressPercent, RoundsHalvesAwayFromZeroAndCaps) {
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  };
  const Case cases[] = {
      {0, 0, -1},           {5, 0, -1},          {0, 100, 0},
      {1048576, 4194304, 25}, {1, 200, 1},         {1, 201, 0},
      {3, 200, 2},          {199, 200, 100},     {995, 1000, 100},
      {994, 1000, 99},      {100, 100, 100},     {150, 100, 100},
      {UINT64_MAX, 1, 100}, {1, 3, 33},          {2, 3, 67},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  }
}

TEST(ProgressPayload, IsCompactAndOrdered) {
  EXPECT_EQ(progress_payload({1048576, 4194304, 25}).dump(),
            R"({"received":1048576,"total":4194304,"percent":25})");
  EXPECT_EQ(progress_payload({7, 0, -1}).dump(), R"({"received":7,"total":0,"percent":-1})");
}

TEST(UpdateDirectory, FollowsTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TMPDIR", "/var/x", 1);
  EXPECT_EQ(update_directory(), "/var/x/velka-update");
  ::setenv("TMPDIR", "/var/x/", 1);
  EXPECT_EQ(update_directory(), "/var/x/velka-update");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(update_directory(), "/tmp/velka-update");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(update_directory(), "/tmp/velka-update");
  if (restore) ::setenv("TMPDIR", restore->c_str(), 1);
}

TEST_F(UpdateFiles, CreatesAnOwnerOnlyDirectoryWithParents) {
  std::string nested = base_ + "/a/b/velka-update";
  ASSERT_TRUE(ensure_safe_directory(nested).ok());
  struct stat info {};
  ASSERT_EQ(::lstat(nested.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(ensure_safe_directory(nested).ok()) << "an existing safe directory is fine";
}

TEST_F(UpdateFiles, RefusesUnsafeDirectories) {
  // A link to a directory somewhere else, planted where the download directory goes.
  std::string elsewhere = base_ + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), directory_.c_str()), 0);
  auto linked = ensure_safe_directory(directory_);
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), "refusing unsafe download directory " + directory_ +
                                ": a symbolic link (os error 13)");
  auto begun = begin_download(slot_, directory_, "velka.deb", 10, "main");
  ASSERT_FALSE(begun.ok());
  EXPECT_FALSE(fs::exists(elsewhere + "/velka.deb"));
  ASSERT_EQ(::unlink(directory_.c_str()), 0);

  ASSERT_EQ(::mkdir(directory_.c_str(), 0700), 0);
  // Another user's directory, where that can be had without being root: refused as it is.
  if (::geteuid() != 0) {
    for (const char* foreign : {"/usr/share", "/usr", "/"}) {
      struct stat info {};
      if (::stat(foreign, &info) != 0 || info.st_uid == ::geteuid()) continue;
      auto refused = ensure_safe_directory(foreign);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error(), "refusing unsafe download directory " + std::string(foreign) +
                                     ": owned by another user (os error 13)");
      struct stat after {};
      ASSERT_EQ(::stat(foreign, &after), 0);
      EXPECT_EQ(after.st_mode, info.st_mode);
      break;
    }
  }
  ASSERT_EQ(::rmdir(directory_.c_str()), 0);

  { std::ofstream(directory_) << "x"; }
  auto plain_file = ensure_safe_directory(directory_);
  ASSERT_FALSE(plain_file.ok());
  EXPECT_EQ(plain_file.error(), "refusing unsafe download directory " + directory_ +
                                    ": not a directory (os error 13)");
}

TEST_F(UpdateFiles, TightensALooseDirectoryOfThisUser) {
  // Modes that an earlier version, a peer's 0777 before the umask, or a umask of 002 leave.
  for (mode_t mode : {0775, 0777, 0755, 0750, 0701, 0770, 01777, 02775, 0700}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::mkdir(directory_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(directory_.c_str(), mode), 0);
    ASSERT_TRUE(ensure_safe_directory(directory_).ok());
    struct stat info {};
    ASSERT_EQ(::lstat(directory_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    auto begun = begin_download(slot_, directory_, "velka.deb", std::nullopt, "main");
    ASSERT_TRUE(begun.ok()) << begun.error();
    fs::remove_all(directory_);
  }
}

// Puts a FIFO where the installer file goes; with `reader`, something has it open for reading.
class PlantedFifo {
 public:
  PlantedFifo(const std::string& path, bool reader) {
    ::unlink(path.c_str());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    if (reader) reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~PlantedFifo() {
    if (reader_ >= 0) ::close(reader_);
  }

 private:
  int reader_ = -1;
};

TEST_F(UpdateFiles, AFifoInPlaceOfTheInstallerIsRefusedAtOnce) {
  const std::string path = directory_ + "/velka.deb";
  const std::string no_reader = "No such device or address (os error 6)";
  const std::string refused = "refusing unsafe installer file " + path + " (os error 13)";
  ASSERT_TRUE(ensure_safe_directory(directory_).ok());
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "with a reader" : "without a reader");
    // Before begin: nothing is recorded.
    {
      PlantedFifo fifo(path, reader);
      auto begun = begin_download(slot_, directory_, "velka.deb", 6, "main");
      ASSERT_FALSE(begun.ok());
      EXPECT_EQ(begun.error(), reader ? refused : no_reader);
      EXPECT_EQ(complete_download(slot_, "main").error(), "no download in progress");
    }
    // Between chunks: the chunk fails and `received` stays.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(begin_download(slot_, directory_, "velka.deb", 6, "main").ok());
    ASSERT_EQ(append_chunk(slot_, "Zm9v", "main").value().received, 3u);
    {
      PlantedFifo fifo(path, reader);
      auto chunk = append_chunk(slot_, "YmFy", "main");
      ASSERT_FALSE(chunk.ok());
      EXPECT_EQ(chunk.error(), reader ? refused : no_reader);
      EXPECT_EQ(complete_download(slot_, "main").error(), "incomplete download");
    }
    ASSERT_EQ(::unlink(path.c_str()), 0);
    slot_.lock().download().reset();
  }
}

TEST_F(UpdateFiles, EachDownloadBelongsToTheWindowThatBeganIt) {
  // Steps: window, then "b" (begin with a name), "c" (chunk) or "i" (install), and the answer.
  struct Step {
    const char* window;
    char what;
    std::string argument;
    std::string answer;
  };
  struct Case {
    const char* name;
    std::optional<std::uint64_t> total;
    std::vector<Step> steps;
    std::string kept;  // the content of b.deb at the end
  };
  const std::string none = "no download in progress";
  const std::vector<Case> cases = {
      {"the second begin takes the slot", std::nullopt,
       {{"main", 'b', "a.deb", "a.deb"}, {"main", 'c', "QUFB", "3"}, {"velka-battle-2", 'b', "b.deb", "b.deb"},
        {"main", 'c', "QUFB", none}, {"velka-battle-2", 'c', "QkJC", "3"}, {"main", 'i', "", none},
        {"velka-battle-2", 'i', "", "b.deb"}},
       "BBB"},
      {"with totals", 3,
       {{"main", 'b', "a.deb", "a.deb"}, {"velka-battle-2", 'b', "b.deb", "b.deb"}, {"main", 'c', "QUFB", none},
        {"velka-battle-2", 'c', "QkJC", "3"}, {"main", 'i', "", none}, {"velka-battle-2", 'i', "", "b.deb"}},
       "BBB"},
      {"one name for both", std::nullopt,
       {{"main", 'b', "b.deb", "b.deb"}, {"main", 'c', "QUFB", "3"}, {"velka-battle-2", 'b', "b.deb", "b.deb"},
        {"main", 'c', "QUFB", none}, {"velka-battle-2", 'c', "QkJC", "3"}, {"velka-battle-2", 'i', "", "b.deb"},
        {"main", 'i', "", none}},
       "BBB"},
      {"another window before any begin of its own", std::nullopt,
       {{"main", 'b', "b.deb", "b.deb"}, {"velka-battle-2", 'c', "QkJC", none}, {"velka-battle-2", 'i', "", none},
        {"main", 'c', "QUFB", "3"}, {"main", 'i', "", "b.deb"}},
       "AAA"},
      {"beginning again in its own window replaces its record", std::nullopt,
       {{"main", 'b', "b.deb", "b.deb"}, {"main", 'c', "QUFB", "3"}, {"main", 'b', "b.deb", "b.deb"},
        {"main", 'c', "QkJC", "3"}, {"main", 'i', "", "b.deb"}},
       "BBB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& step : c.steps) {
      SCOPED_TRACE(std::string(step.window) + " " + step.what + " " + step.argument);
      std::string answer;
      if (step.what == 'b') {
        auto begun = begin_download(slot_, directory_, step.argument, c.total, step.window);
        answer = begun ? fs::path(begun.value()).filename().string() : begun.error();
      } else if (step.what == 'c') {
        auto chunk = append_chunk(slot_, step.argument, step.window);
        answer = chunk ? std::to_string(chunk.value().received) : chunk.error();
      } else {
        auto done = complete_download(slot_, step.window);
        answer = done ? fs::path(done.value().path).filename().string() : done.error();
      }
      EXPECT_EQ(answer, step.answer);
    }
    EXPECT_EQ(file_text(directory_ + "/b.deb"), c.kept);
    fs::remove_all(directory_);
    slot_.lock().download().reset();
  }
}

TEST_F(UpdateFiles, RefusesToWriteThroughAPlantedLink) {
  ASSERT_TRUE(ensure_safe_directory(directory_).ok());
  std::string target = base_ + "/target";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::symlink(target.c_str(), (directory_ + "/velka.deb").c_str()), 0);
  auto begun = begin_download(slot_, directory_, "velka.deb", std::nullopt, "main");
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(file_text(target), "keep");
}

TEST_F(UpdateFiles, StreamsChunksAndCountsDecodedBytes) {
  auto path = begin_download(slot_, directory_, "dl/Velka.deb", 6, "main");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), directory_ + "/Velka.deb");
  struct stat info {};
  ASSERT_EQ(::stat(path.value().c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);

  auto first = append_chunk(slot_, "Zm9v", "main");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value().received, 3u);
  EXPECT_EQ(first.value().total, 6u);
  EXPECT_EQ(first.value().percent, 50);
  auto empty = append_chunk(slot_, "", "main");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().received, 3u);
  auto bad = append_chunk(slot_, "YmFy!", "main");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "bad base64");
  auto early = complete_download(slot_, "main");
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "size mismatch");
  auto second = append_chunk(slot_, "YmFy", "main");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value().percent, 100);
  EXPECT_EQ(file_text(path.value()), "foobar");

  auto done = complete_download(slot_, "main");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done.value().path, path.value());
  EXPECT_EQ(done.value().received, 6u);

  // A second begin of the same name truncates and starts again.
  auto again = begin_download(slot_, directory_, "Velka.deb", std::nullopt, "main");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(file_text(again.value()), "");
  auto restarted = append_chunk(slot_, "QQ==", "main");
  ASSERT_TRUE(restarted.ok());
  EXPECT_EQ(restarted.value().received, 1u);
  EXPECT_EQ(restarted.value().total, 0u);
  EXPECT_EQ(restarted.value().percent, -1);
}

TEST_F(UpdateFiles, InstallChecksTheFile) {
  auto none = complete_download(slot_, "main");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no download in progress");
  auto chunk = append_chunk(slot_, "QQ==", "main");
  ASSERT_FALSE(chunk.ok());
  EXPECT_EQ(chunk.error(), "no download in progress");
  EXPECT_EQ(append_chunk(slot_, "**", "main").error(), "bad base64") << "decoding comes first";

  auto path = begin_download(slot_, directory_, "velka.AppImage", 100, "main");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(complete_download(slot_, "main").error(), "incomplete download") << "nothing received";
  std::string over(200, 'A');  // 150 bytes
  auto progress = append_chunk(slot_, over, "main");
  ASSERT_TRUE(progress.ok());
  EXPECT_EQ(progress.value().received, 150u);
  EXPECT_EQ(progress.value().percent, 100);
  EXPECT_EQ(complete_download(slot_, "main").error(), "size mismatch");

  // The file goes away between chunks: the chunk fails with the system's text.
  ASSERT_EQ(::unlink(path.value().c_str()), 0);
  auto lost = append_chunk(slot_, "QQ==", "main");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(complete_download(slot_, "main").error(), "incomplete download");
}

TEST_F(UpdateFiles, APartialUpdateLeavesTheSlotPoisoned) {
  ASSERT_TRUE(begin_download(slot_, directory_, "velka.deb", std::nullopt, "main").ok());
  try {
    auto guard = slot_.lock();
    guard.download()->received += 1;
    throw std::runtime_error("failed mid-update");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(append_chunk(slot_, "QQ==", "main").error(), "poisoned state");
  EXPECT_EQ(complete_download(slot_, "main").error(), "poisoned state");
  EXPECT_EQ(begin_download(slot_, directory_, "velka.deb", 1, "main").error(), "poisoned state");
}

TEST_F(UpdateFiles, StartsOnlyARegularFileOfThisUser) {
  ASSERT_TRUE(ensure_safe_directory(directory_).ok());
  std::string link = directory_ + "/velka.AppImage";
  ASSERT_EQ(::symlink("/bin/true", link.c_str()), 0);
  auto refused = start_installer(link);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "refusing unsafe installer file " + link + " (os error 13)");

  // A script that records its run proves the kind's argument list.
  std::string record = base_ + "/ran";
  std::string script = directory_ + "/Stand-In.APPIMAGE";
  { std::ofstream(script) << "#!/bin/sh\necho \"$#:$*\" > '" << record << "'\n"; }
  ASSERT_EQ(::chmod(script.c_str(), 0600), 0);
  ASSERT_TRUE(start_installer(script).ok());
  struct stat info {};
  ASSERT_EQ(::stat(script.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  for (int i = 0; i < 100 && file_text(record).empty(); ++i) ::usleep(20000);
  EXPECT_EQ(file_text(record), "0:\n");

  std::string exe = directory_ + "/setup.Exe";
  { std::ofstream(exe) << "#!/bin/sh\necho \"$#:$*\" > '" << record << "'\n"; }
  ASSERT_EQ(::chmod(exe.c_str(), 0700), 0);
  ASSERT_EQ(::unlink(record.c_str()), 0);
  ASSERT_TRUE(start_installer(exe).ok());
  for (int i = 0; i < 100 && file_text(record).empty(); ++i) ::usleep(20000);
  EXPECT_EQ(file_text(record), "3:/S /UPDATE /R\n");

  std::string not_executable = directory_ + "/other.msi";
  { std::ofstream(not_executable) << "MZ"; }
  auto failed = start_installer(not_executable);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace velka
