// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>

namespace tracedrive {

/// A file that a signal ending the process removes first: a descriptor of
/// its folder and its name there. The entry is linked into a list that the
/// signal handler walks, so it must stay where it is while listed.
struct CleanupEntry {
  int folder = -1;
  const char* name = nullptr;
  CleanupEntry* prev = nullptr;
  CleanupEntry* next = nullptr;
};

/// Adds `entry` to the files a signal removes; the signals are held while
/// the list changes, so the handler never sees it half-changed.
void listForCleanup(CleanupEntry* entry);
/// Takes `entry` off that list again.
void unlistFromCleanup(CleanupEntry* entry);
/// Gives a listed `entry` a new name, as one step for the handler.
void renameForCleanup(CleanupEntry* entry, const char* name);

/// Holds back, for its lifetime, every signal that the handler of
/// removeTemporariesOnSignals() takes.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t old_;
};

/// Has every signal whose default action ends the process (SIGHUP, SIGINT,
/// SIGTERM, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGXFSZ, SIGXCPU, the
/// faults...) remove every listed file, then end the process as the signal
/// would have. A signal that is ignored when this is called stays ignored.
void removeTemporariesOnSignals();

/// Holds back every signal that removeTemporariesOnSignals() handles for
/// the rest of the process, the fault signals included: from here on the
/// run ends with the status it reports, not with a signal. A fault that the
/// run's own instructions raise is not held: the kernel delivers it at its
/// default action even while it is blocked, so only a fault signal sent by
/// another process (kill, timeout -s SEGV, a watchdog) waits, and is
/// dropped at the exit. Does nothing unless removeTemporariesOnSignals()
/// was called (a program, not a test of the library).
void holdSignalsUntilExit();

/// True once holdSignalsUntilExit() held the signals.
bool signalsHeld();

}  // namespace tracedrive
