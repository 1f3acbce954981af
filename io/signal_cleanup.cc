// SPDX-License-Identifier: MIT
/*
 * The files that a signal removes before it ends the process.
 *
 * Every temporary of a run that is not committed yet is listed where the
 * signal handler can reach it. The handler removes each listed file, then
 * raises the signal again at its default action, so the process ends as
 * that signal would have ended it. The list is only changed with the
 * handled signals blocked, so the handler never sees it half-changed.
 *
 * Once a run commits, every handled signal is blocked to the exit, fault
 * signals included: a fault that the run's own instructions raise is
 * forced through by the kernel at its default action (a blocked
 * synchronous SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP or SIGSYS is never
 * held), while one sent by another process with kill(2) waits like any
 * other and is dropped at the exit. abort() unblocks SIGABRT itself.
 */
#include "io/signal_cleanup.h"

#include <unistd.h>

namespace tracedrive {

namespace {

// Signals whose default action ends the process, other than SIGKILL and
// SIGSTOP, which cannot be caught.
bool endsTheProcess(int sig) {
  switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return false;
    default:
      return true;
  }
}

// Calls `use` for every signal number a handler can be set for that ends
// the process: the classic ones and the real-time ones the C library leaves free.
template <typename Use>
void forEachEndingSignal(Use use) {
  for (int sig = 1; sig < SIGRTMIN; ++sig) {
    if (endsTheProcess(sig)) use(sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) use(sig);
}

// The signals held back while the list changes, and from the commit to
// the exit: every ending signal.
sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  forEachEndingSignal([&](int sig) { sigaddset(&set, sig); });
  return set;
}

// The files to remove; read by the signal handler.
CleanupEntry* head = nullptr;
// Whether removeTemporariesOnSignals() set the handlers (the program does,
// a test calling the library does not).
bool handling = false;
bool held = false;

// Only async-signal-safe calls: unlinkat, sigaction, raise.
void removeListed(int sig) {
  for (CleanupEntry* p = head; p; p = p->next) ::unlinkat(p->folder, p->name, 0);
  // The signal is blocked while its handler runs: raised again with its
  // default action, it ends the process as soon as the handler returns (a
  // fault, returning to its instruction, also happens again).
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  raise(sig);
}

}  // namespace

SignalHold::SignalHold() {
  sigset_t set = heldSignals();
  sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

void listForCleanup(CleanupEntry* entry) {
  SignalHold hold;
  entry->prev = nullptr;
  entry->next = head;
  if (head) head->prev = entry;
  head = entry;
}

void unlistFromCleanup(CleanupEntry* entry) {
  SignalHold hold;
  if (entry->prev) entry->prev->next = entry->next;
  if (entry->next) entry->next->prev = entry->prev;
  if (head == entry) head = entry->next;
  entry->prev = entry->next = nullptr;
}

void renameForCleanup(CleanupEntry* entry, const char* name) {
  SignalHold hold;
  entry->name = name;
}

void removeTemporariesOnSignals() {
  handling = true;
  // A fault from a stack that overflowed is handled on a stack of its own.
  static char alternate[1 << 16];
  stack_t stack = {};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  sigset_t mask = heldSignals();
  forEachEndingSignal([&](int sig) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = removeListed;
    action.sa_mask = mask;
    action.sa_flags = SA_ONSTACK;
    sigaction(sig, &action, nullptr);
  });
}

void holdSignalsUntilExit() {
  if (!handling) return;
  sigset_t set = heldSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  held = true;
}

bool signalsHeld() { return held; }

}  // namespace tracedrive
