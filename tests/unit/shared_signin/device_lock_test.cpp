/*
 * Exercises the device lock through its public calls and through the file it leaves on disk. Most
 * cases go through attempt(), which times one acquire, and then look at the lock it holds or,
 * through failure_kind(), at the kind of refusal. Stale locks are staged by writing a lock file by
 * hand and shifting its modification time with age_file(), so the stale age is not slept out. The
 * last two tests fork real processes and look for overlapping holders, one with a marker file and
 * the other with counters in shared memory. The test that gives files to another user calls chown,
 * which needs root rights.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "shared_signin/device_lock.h"
#include "test_support.h"

namespace ss = shared_signin;
using namespace std::chrono_literals;
using signin_test::read_file;
using signin_test::ScratchDir;
using signin_test::write_file;

namespace {

using Clock = std::chrono::steady_clock;

// Sets a file's modification time `offset` away from now.
void age_file(const std::filesystem::path& path, std::chrono::seconds offset) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  timespec times[2] = {now, now};
  // Element 0 is the access time and element 1 the modification time. A negative offset makes the
  // file older: -19s dates it nineteen seconds back, 3600s an hour ahead.
  times[1].tv_sec += offset.count();
  // Stamps a symbolic link itself instead of its target; the symlink test needs this to make the
  // link look stale. A failed assertion leaves only this helper, and the calling test goes on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Owns the lock it carries, so a successful attempt keeps holding until the Attempt goes out of
// scope, its lock is moved out or release() is called.
struct Attempt {
  std::variant<ss::DeviceLock, ss::LockError> result;
  std::chrono::milliseconds elapsed;
};

Attempt attempt(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
  const auto start = Clock::now();
  auto result = ss::DeviceLock::acquire(dir, wait);
  // Braced initialisers run left to right, so the clock is read after acquire has returned. The
  // cast rounds down, so 299.9 ms counts as 299 and a lower bound of 300 ms is met only by a full
  // wait.
  return {std::move(result), std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

ss::LockError::Kind failure_kind(const Attempt& a) {
  // EXPECT only records the failure. If the attempt did succeed, std::get on the next line throws
  // and ends the test, so no made-up kind is returned.
  EXPECT_TRUE(std::holds_alternative<ss::LockError>(a.result));
  return std::get<ss::LockError>(a.result).kind;
}

TEST(DeviceLock, AcquireCreatesPrivateDirectoryAndPidFile) {
  ScratchDir scratch;
  // Neither level exists yet, so acquire has to create the whole chain.
  const auto dir = scratch.path() / "nested" / "signin";
  auto a = attempt(dir, 300ms);
  ASSERT_TRUE(std::holds_alternative<ss::DeviceLock>(a.result));
  auto& lock = std::get<ss::DeviceLock>(a.result);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(lock.path(), dir / "device.lock");
  EXPECT_EQ(read_file(lock.path()), std::to_string(::getpid()) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  lock.release();
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
  // A second release must not remove somebody else's lock.
  write_file(dir / "device.lock", "1\n");
  lock.release();
  EXPECT_TRUE(std::filesystem::exists(dir / "device.lock"));
}

TEST(DeviceLock, ExistingDirectoryBecomesOwnerOnly) {
  ScratchDir scratch;
  ::chmod(scratch.path().c_str(), 0755);
  // The directory starts at 0755, so the 0700 expected below can only come from acquire tightening
  // it.
  auto a = attempt(scratch.path(), 0ms);
  ASSERT_TRUE(std::holds_alternative<ss::DeviceLock>(a.result));
  struct stat st {};
  ASSERT_EQ(::stat(scratch.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DeviceLock, ScopeEndAndMoveReleaseOnce) {
  ScratchDir scratch;
  const auto lock_path = scratch.path() / "device.lock";
  {
    auto a = attempt(scratch.path(), 0ms);
    ASSERT_TRUE(std::holds_alternative<ss::DeviceLock>(a.result));
    // The moved-from lock stays in `a` and is destroyed after `moved`. The file must survive the
    // move itself, go when `moved` ends, and the empty source must then do nothing.
    ss::DeviceLock moved = std::move(std::get<ss::DeviceLock>(a.result));
    EXPECT_TRUE(moved.held());
    EXPECT_TRUE(std::filesystem::exists(lock_path));
  }
  EXPECT_FALSE(std::filesystem::exists(lock_path));
}

TEST(DeviceLock, LiveLockTimesOutAfterWait) {
  ScratchDir scratch;
  auto first = attempt(scratch.path(), 0ms);
  ASSERT_TRUE(std::holds_alternative<ss::DeviceLock>(first.result));

  // Not re-entrant: the same thread waits out its wait.
  auto second = attempt(scratch.path(), 300ms);
  EXPECT_EQ(failure_kind(second), ss::LockError::Kind::Timeout);
  EXPECT_GE(second.elapsed, 300ms);
  // The upper bound leaves 400 ms for polling and scheduling delays, while still catching a wait
  // that runs twice.
  EXPECT_LT(second.elapsed, 700ms);

  // A zero wait still makes one attempt.
  auto third = attempt(scratch.path(), 0ms);
  EXPECT_EQ(failure_kind(third), ss::LockError::Kind::Timeout);
  EXPECT_LT(third.elapsed, 100ms);
  // Two failed attempts must not have removed the file of the lock that `first` still holds.
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "device.lock"));
}

TEST(DeviceLock, StaleAfterTwentySeconds) {
  ScratchDir scratch;
  const auto lock_path = scratch.path() / "device.lock";

  // Written by hand, so no DeviceLock stands behind it. Process 1 exists on a running system, yet
  // the file is taken over once old enough: the pid text alone does not keep a lock alive.
  write_file(lock_path, "1\n");
  // With the 300 ms wait the file reaches an age of about 19.3 s, so it stays under the twenty
  // seconds for the whole attempt.
  age_file(lock_path, -19s);
  EXPECT_EQ(failure_kind(attempt(scratch.path(), 300ms)), ss::LockError::Kind::Timeout);
  EXPECT_EQ(read_file(lock_path), "1\n");

  age_file(lock_path, -21s);
  auto taken = attempt(scratch.path(), 0ms);
  ASSERT_TRUE(std::holds_alternative<ss::DeviceLock>(taken.result));
  // Taking over a stale lock fits into the single attempt of a zero wait; no polling pause may
  // come first.
  EXPECT_LT(taken.elapsed, 40ms);
  EXPECT_EQ(read_file(lock_path), std::to_string(::getpid()) + "\n");
}

TEST(DeviceLock, OldFileOfALiveHolderIsNotStale) {
  ScratchDir scratch;
  const auto lock_path = scratch.path() / "device.lock";
  auto holder = attempt(scratch.path(), 0ms);
  ASSERT_TRUE(std::holds_alternative<ss::DeviceLock>(holder.result));
  // A hand-off can hold longer than the stale age; its lock stays its own.
  age_file(lock_path, -60s);
  // At 60 s the file is three times the stale age, but its holder still lives, so the newcomer
  // times out and the pid text stays.
  EXPECT_EQ(failure_kind(attempt(scratch.path(), 100ms)), ss::LockError::Kind::Timeout);
  EXPECT_EQ(read_file(lock_path), std::to_string(::getpid()) + "\n");
  // The changed modification time must not make the holder take the file for a foreign one:
  // release still removes it.
  std::get<ss::DeviceLock>(holder.result).release();
  EXPECT_FALSE(std::filesystem::exists(lock_path));
}

TEST(DeviceLock, ReleaseLeavesAFileThatIsNoLongerOurs) {
  ScratchDir scratch;
  const auto lock_path = scratch.path() / "device.lock";
  auto holder = attempt(scratch.path(), 0ms);
  ASSERT_TRUE(std::holds_alternative<ss::DeviceLock>(holder.result));
  // A peer that judged the file by its age alone replaced it with its own.
  ASSERT_EQ(::unlink(lock_path.c_str()), 0);
  // The path is the same but the file is a new one with another pid in it, so release cannot go by
  // the name alone.
  write_file(lock_path, "424242\n");
  std::get<ss::DeviceLock>(holder.result).release();
  EXPECT_EQ(read_file(lock_path), "424242\n");
}

TEST(DeviceLock, FutureDatedLockIsNeverStale) {
  ScratchDir scratch;
  const auto lock_path = scratch.path() / "device.lock";
  write_file(lock_path, "1\n");
  // An hour ahead gives an age of about -3600 s. That must count as fresh, not wrap into a huge
  // age, so the attempt waits out its 300 ms and reports Timeout.
  age_file(lock_path, 3600s);
  auto a = attempt(scratch.path(), 300ms);
  EXPECT_EQ(failure_kind(a), ss::LockError::Kind::Timeout);
  EXPECT_GE(a.elapsed, 300ms);
  EXPECT_LT(a.elapsed, 700ms);
  EXPECT_TRUE(std::filesystem::exists(lock_path));
}

TEST(DeviceLock, DirectoryThatCannotBeCreated) {
  ScratchDir scratch;
  // A regular file where a parent directory is needed makes creating the directory fail however
  // often it is tried.
  write_file(scratch.path() / "file", "x");
  auto a = attempt(scratch.path() / "file" / "signin", 300ms);
  EXPECT_EQ(failure_kind(a), ss::LockError::Kind::Io);
  EXPECT_FALSE(std::get<ss::LockError>(a.result).text.empty());
  // An Io failure ends the attempt at once; the 300 ms wait is spent only on a lock that may still
  // become free.
  EXPECT_LT(a.elapsed, 100ms);
}

TEST(DeviceLock, RefusesSymlinksAndForeignOwners) {
  ScratchDir scratch;
  const auto real = scratch.path() / "real";
  std::filesystem::create_directory(real);
  ::chmod(real.c_str(), 0755);

  // The sign-in directory as a symbolic link (also with a trailing "/").
  std::filesystem::create_directory_symlink(real, scratch.path() / "link");
  EXPECT_EQ(failure_kind(attempt(scratch.path() / "link", 0ms)), ss::LockError::Kind::Io);
  // A trailing slash makes the system resolve the link even in calls that ask not to follow it, so
  // this spelling needs a check of its own.
  EXPECT_EQ(failure_kind(attempt(scratch.path().string() + "/link/", 0ms)), ss::LockError::Kind::Io);
  EXPECT_FALSE(std::filesystem::exists(real / "device.lock"));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The unchanged 0755 shows that the refusal comes before the step that tightens the directory to
  // 0700.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A stale lock file that is a symbolic link is neither followed nor removed.
  const auto with_link = scratch.path() / "with-link";
  std::filesystem::create_directory(with_link);
  write_file(scratch.path() / "victim", "keep");
  std::filesystem::create_symlink(scratch.path() / "victim", with_link / "device.lock");
  age_file(with_link / "device.lock", -60s);
  // The kind is Io, not Timeout: a link in place of the lock file is an error, not a lock held by
  // someone else.
  EXPECT_EQ(failure_kind(attempt(with_link, 300ms)), ss::LockError::Kind::Io);
  EXPECT_TRUE(std::filesystem::is_symlink(with_link / "device.lock"));
  EXPECT_EQ(read_file(scratch.path() / "victim"), "keep");

  // A stale lock file of another user.
  const auto foreign_file = scratch.path() / "foreign-file";
  std::filesystem::create_directory(foreign_file);
  write_file(foreign_file / "device.lock", "1\n");
  // Giving a file away needs root rights; without them the test stops here as failed.
  ASSERT_EQ(::chown((foreign_file / "device.lock").c_str(), signin_test::kOtherUid, 0), 0);
  age_file(foreign_file / "device.lock", -60s);
  EXPECT_EQ(failure_kind(attempt(foreign_file, 300ms)), ss::LockError::Kind::Io);
  EXPECT_TRUE(std::filesystem::exists(foreign_file / "device.lock"));

  // A directory of another user.
  const auto foreign_dir = scratch.path() / "foreign-dir";
  std::filesystem::create_directory(foreign_dir);
  ::chmod(foreign_dir.c_str(), 0777);
  // Mode 0777 would let this process in, so the refusal below must rest on the owner, not on a
  // permission error.
  ASSERT_EQ(::chown(foreign_dir.c_str(), signin_test::kOtherUid, 0), 0);
  EXPECT_EQ(failure_kind(attempt(foreign_dir, 0ms)), ss::LockError::Kind::Io);
  EXPECT_FALSE(std::filesystem::exists(foreign_dir / "device.lock"));
}

// Four processes take turns on one lock, fifteen rounds each, and every holder checks that it is
// alone.
TEST(DeviceLock, ProcessesNeverHoldAtOnce) {
  ScratchDir scratch;
  const auto dir = scratch.path() / "signin";
  const auto inside = scratch.path() / "inside";
  constexpr int kProcesses = 4;
  constexpr int kRounds = 15;

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Carries the result to the parent as the exit status: 0 for all rounds done, 2 for a failed
      // acquire, 3 for a marker that could not be created.
      int status = 0;
      for (int round = 0; round < kRounds && status == 0; ++round) {
        auto acquired = ss::DeviceLock::acquire(dir, 10s);
        if (!std::holds_alternative<ss::DeviceLock>(acquired)) {
          status = 2;
          break;
        }
        // Exclusive creation of a marker detects a second holder.
        const int fd = ::open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) {
          status = 3;
          break;
        }
        ::close(fd);
        // Widens the window in which a second holder would run into the marker. The marker is then
        // removed before the release; the other way round, the next holder could find it and
        // report a false overlap.
        std::this_thread::sleep_for(2ms);
        ::unlink(inside.c_str());
        std::get<ss::DeviceLock>(acquired).release();
      }
      ::_exit(status);
    }
    // Only the parent gets here. The child leaves through _exit, which skips destructors, so its
    // copy of the scratch directory object does not run its clean-up.
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}


// Counters that racing processes share; every field is touched only atomically.
struct RaceBoard {
  // Number of the round that children may start; 0 means none yet. Only the parent stores it.
  std::atomic<int> round{0};
  // Counts finished child rounds over the whole race and is not reset, so after round n it stands
  // at n times the number of processes.
  std::atomic<int> finished{0};
  std::atomic<int> holders{0};
  // Highest value of `holders` seen in the current round; the parent resets it before each one.
  std::atomic<int> most_holders{0};
  std::atomic<int> acquisitions{0};
  std::atomic<int> rounds_with_two{0};
};

// Spins until the value reaches or passes `wanted`. It has no time limit, so every awaited count
// must really be reached.
void wait_until(const std::atomic<int>& value, int wanted) {
  while (value.load() < wanted) std::this_thread::yield();
}

// Each child, every round: one attempt on the stale lock; a holder counts itself while it holds.
[[noreturn]] void race_child(RaceBoard& board, const std::filesystem::path& dir, int rounds) {
  for (int round = 1; round <= rounds; ++round) {
    wait_until(board.round, round);
    // With a zero wait the losers give up after one attempt, so the children all meet at the
    // takeover of the stale file instead of queueing.
    auto acquired = ss::DeviceLock::acquire(dir, 0ms);
    if (auto* lock = std::get_if<ss::DeviceLock>(&acquired)) {
      const int now_holding = ++board.holders;
      int most = board.most_holders.load();
      // Raises the maximum without losing a rival's update. A failed exchange reloads `most`, so
      // with 1 stored and 2 to record it retries until 2 is in or another process has stored 2 or
      // more.
      while (now_holding > most && !board.most_holders.compare_exchange_weak(most, now_holding)) {
      }
      ++board.acquisitions;
      std::this_thread::sleep_for(1ms);
      // Counted down before the release. Otherwise a child that takes the lock right after it
      // could see 2 although the two never overlapped.
      --board.holders;
      lock->release();
    }
    // Counted for losers too, since the parent waits for every child, and only after the release,
    // so the lock file is gone when the parent checks for it.
    ++board.finished;
  }
  ::_exit(0);
}

struct RaceCase {
  int processes;
  int rounds;
};

// Plants a stale lock each round, lets all children go for it at once, and checks that it is taken
// over without two ever holding together.
TEST(DeviceLock, ProcessesRacingForAStaleLockNeverHoldAtOnce) {
  for (const RaceCase race : {RaceCase{8, 300}, RaceCase{16, 300}}) {
    SCOPED_TRACE(std::to_string(race.processes) + " processes");
    ScratchDir scratch;
    const auto dir = scratch.path() / "signin";
    const auto lock_path = dir / "device.lock";
    // Created up front because the parent writes the stale file before any child calls acquire.
    std::filesystem::create_directory(dir);

    // Must be mapped before the forks: a shared mapping stays the same memory in parent and
    // children, while ordinary memory would become separate copies.
    void* shared = ::mmap(nullptr, sizeof(RaceBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* board = new (shared) RaceBoard;

    std::vector<pid_t> children;
    for (int p = 0; p < race.processes; ++p) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) race_child(*board, dir, race.rounds);
      children.push_back(pid);
    }
    int rounds_taken_over = 0;
    for (int round = 1; round <= race.rounds; ++round) {
      // A lock left behind by a holder that died a minute ago.
      write_file(lock_path, "999999\n");
      age_file(lock_path, -60s);
      const int before = board->acquisitions.load();
      board->most_holders = 0;
      // Releases the children, so it comes last. Until then they wait, which lets the file be
      // written and aged and the maximum be reset without anyone looking.
      board->round = round;
      // In round 3 with 8 processes this waits for 24, that is, until each child has ended its
      // third round.
      wait_until(board->finished, round * race.processes);
      if (board->most_holders.load() > 1) ++board->rounds_with_two;
      if (board->acquisitions.load() > before) ++rounds_taken_over;
      ASSERT_FALSE(std::filesystem::exists(lock_path)) << "round " << round;
    }
    for (pid_t pid : children) {
      int status = -1;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(board->rounds_with_two.load(), 0) << "rounds with two holders";
    // Guards against an empty success: if no child ever took the lock, there would be no overlap
    // either.
    EXPECT_EQ(rounds_taken_over, race.rounds);
    board->~RaceBoard();
    ::munmap(shared, sizeof(RaceBoard));
  }
}

}  // namespace
