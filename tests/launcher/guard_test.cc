// SPDX-License-Identifier: MIT
#include "launcher/guard.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/relay.hh"
#include "launcher/launcher.hh"
#include "pc98/keyboard.hh"
#include "screen/keys.hh"

namespace {

// Checks the guards on the STOP and COPY keys and the watch on ESC. A guard puts its own handler
// into the key's vector and, depending on its mode, counts presses or calls a callback; switching
// it off brings back the handler found before. Most tests press a key by calling its vector, and
// one sends scripted input through the keyboard reader. The handlers are plain functions that can
// capture nothing, so they report through global counters, which must be zeroed before use.
int g_callback_runs = 0;
// The value differs from the modes passed in, so a flush that ran the callback can be told from
// one that returned its mode.
uint16_t counting_callback() {
  ++g_callback_runs;
  return 0x1234;
}
int g_original_presses = 0;
void original_stop() { ++g_original_presses; }  // what the key did before any guard

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher::reset_state();
    g_callback_runs = 0;
    g_original_presses = 0;
  }
  void TearDown() override {
    launcher::reset_state();
    // Clearing the vectors after the reset also removes original_stop if the reset put it back.
    host::set_key_vector(host::BreakKey::Stop, nullptr);
    host::set_key_vector(host::BreakKey::Copy, nullptr);
    host::keyboard_reset();
  }
  // Calls whatever the vector holds now, so a guard or a handler must be installed first: the
  // vector may be null.
  static void press(host::BreakKey key) { host::key_vector(key)(); }
};

TEST_F(Guard, ControlOperation) {
  using launcher::Guard;
  host::set_key_vector(host::BreakKey::Stop, original_stop);
  struct Step {
    const char* what;
    uint16_t (*control)(uint16_t);
    uint16_t mode;
    uint16_t result;
  } steps[] = {
      {"STOP on", launcher::stop_key_guard, 2, 0x2506},
      {"STOP on again: the key's own handler stays saved", launcher::stop_key_guard, 2, 0x2506},
      {"STOP off: its own handler back", launcher::stop_key_guard, 0, 0x2506},
      {"COPY off while off", launcher::copy_key_guard, 0, 0},
      {"COPY counting", launcher::copy_key_guard, 2, 0x2505},
      {"COPY calling back: the same handler", launcher::copy_key_guard, 1, 0x2505},
      {"COPY off", launcher::copy_key_guard, 0, 0x2505},
  };
  for (const Step& s : steps) EXPECT_EQ(s.control(s.mode), s.result) << s.what;
  EXPECT_EQ(host::key_vector(host::BreakKey::Stop), original_stop);
  EXPECT_EQ(host::key_vector(host::BreakKey::Copy), nullptr);
  press(host::BreakKey::Stop);
  EXPECT_EQ(g_original_presses, 1) << "the key does what it did before";
}

TEST_F(Guard, CountThenFlushCallsTheCallbackOnce) {
  using launcher::Guard;
  launcher::set_guard_callback(Guard::Stop, counting_callback);
  EXPECT_EQ(launcher::guard_callback(Guard::Stop), counting_callback);
  launcher::stop_key_guard(2);
  for (int i = 0; i < 3; ++i) press(host::BreakKey::Stop);
  EXPECT_EQ(g_callback_runs, 0) << "mode 2 only counts";
  // Three presses are pending, yet the flush runs the callback once, returns its result and leaves
  // the count at 0.
  EXPECT_EQ(launcher::stop_key_guard(3), 0x1234);
  EXPECT_EQ(g_callback_runs, 1);
  EXPECT_EQ(launcher::take_guard_count(Guard::Stop), 0);
  EXPECT_EQ(launcher::stop_key_guard(3), 3) << "nothing pending: the mode comes back";
  EXPECT_EQ(g_callback_runs, 1);
  EXPECT_EQ(launcher::guard_mode(Guard::Stop), 2) << "a flush leaves the mode";

  press(host::BreakKey::Stop);
  press(host::BreakKey::Stop);
  EXPECT_EQ(launcher::take_guard_count(Guard::Stop), 2);
  EXPECT_EQ(launcher::take_guard_count(Guard::Stop), 0);
  press(host::BreakKey::Stop);
  // Setting mode 2 again counts as a change although it is already 2: the one pending press is
  // dropped, and 7 comes back as 3 did above.
  launcher::stop_key_guard(2);
  EXPECT_EQ(launcher::stop_key_guard(7), 7) << "a mode change clears the count";
}

TEST_F(Guard, CallbackModeCallsOnEachPressAndTheDefaultDoesNothing) {
  using launcher::Guard;
  launcher::copy_key_guard(1);
  press(host::BreakKey::Copy);  // the default callback: nothing counted, nothing called
  EXPECT_EQ(launcher::take_guard_count(Guard::Copy), 0);
  // The callback is looked up at the press, so it can be exchanged while the guard is on.
  launcher::set_guard_callback(Guard::Copy, counting_callback);
  press(host::BreakKey::Copy);
  press(host::BreakKey::Copy);
  EXPECT_EQ(g_callback_runs, 2);
  EXPECT_EQ(launcher::take_guard_count(Guard::Copy), 0);
}

TEST_F(Guard, GuardedKeysNeverReachTheLaunchersOwnKeyReads) {
  launcher::stop_key_guard(2);
  launcher::copy_key_guard(2);
  // The four inputs before "y" are break keys, the last of them Ctrl+C in its longer form (99 is
  // "c", 5 means Ctrl). The guards take them, three for STOP and one for COPY, and the wait goes
  // on until "y".
  host::testing::script_terminal({"\x03", "\x1a", "\x1c", "\x1b[99;5u", "y"});
  EXPECT_EQ(host::key_wait(), screen::KEY_y);
  EXPECT_EQ(launcher::take_guard_count(launcher::Guard::Stop), 3);
  EXPECT_EQ(launcher::take_guard_count(launcher::Guard::Copy), 1);
}

int g_chained = 0;

TEST_F(Guard, EscWatchNotesAnEscAndChainsToTheHookFoundAtStart) {
  // The test sets the saved vector directly and does not hook it, so the chained call and the hook
  // left after removal can only come from this field.
  launcher::ls.saved_keyboard_vector = [] { ++g_chained; };
  g_chained = 0;
  launcher::esc_seen = 0;
  launcher::esc_watch_install();
  host::esc_hook()();
  EXPECT_EQ(launcher::esc_seen, 1);
  EXPECT_EQ(g_chained, 1);
  launcher::esc_watch_remove();
  EXPECT_EQ(host::esc_hook(), launcher::ls.saved_keyboard_vector);
  // Removal has just hooked the test's lambda, which must not stay for later tests.
  host::set_esc_hook(nullptr);
}

}  // namespace
